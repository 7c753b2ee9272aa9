#include "framework/browser/page_shim.h"

#include <algorithm>
#include <cctype>

#include "core/json/write.h"
#include "framework/invoke_parts.h"
#include "framework/types.h"

namespace fw::browser {
namespace {

// The channel of browser mode: one event stream, and calls posted with the stream that is to carry their
// replies, so that a call holds a connection only while it is posted. A stream that ends fails the calls it
// was to answer (with the bridge's reason when it ended one that fell behind); a call that finds no stream
// within a few seconds fails too: no call waits for ever. When the program ends, its bridge says so last on
// the stream: the channel fails what waits and every later call at once, and tells `onEnded`, until a page
// of a new start connects it again.
constexpr std::string_view kChannel = R"js(
function tarnisChannel(streamAddress, onEvent, onOpen, onEnded) {
  'use strict';
  const STREAM_WAIT_MS = 10000;
  const ENDED = 'the program has ended';
  const failure = (text) => JSON.stringify('browser mode: ' + text);
  const pending = new Map();
  const waiting = [];
  let stream = null;
  let nextCall = 1;
  let source = null;
  let ended = false;
  // The browser opens a new stream by itself after a stream broke; the replies the old one was to carry
  // are lost with it.
  function lost(text) {
    stream = null;
    for (const settle of pending.values()) settle(false, failure(text));
    pending.clear();
  }
  // A stream the browser gave up on (the program restarted on the same data and port, and refused the
  // earlier key's cookie) is opened again once a page of the new start is here: its load brought the
  // new key's cookie.
  function connect() {
    if (source) return;
    ended = false;
    const current = new EventSource(streamAddress);
    source = current;
    current.addEventListener('stream', (message) => {
      stream = JSON.parse(message.data).id;
      for (const waiter of waiting.splice(0)) waiter.resolve(stream);
      onOpen(stream);
    });
    // A reply: a line with its call and outcome, then the reply's JSON text, handed on as it came.
    current.addEventListener('reply', (message) => {
      const lineEnd = message.data.indexOf('\n');
      const head = JSON.parse(message.data.slice(0, lineEnd));
      const settle = pending.get(head.call);
      if (!settle) return;
      pending.delete(head.call);
      settle(head.outcome === 'resolve', message.data.slice(lineEnd + 1));
    });
    current.onmessage = (message) => onEvent(JSON.parse(message.data));
    // The bridge ends a stream that fell behind, and says why first.
    current.addEventListener('ended', (message) => lost(JSON.parse(message.data)));
    current.addEventListener('closed', () => {
      ended = true;
      current.close();
      if (source === current) source = null;
      lost(ENDED);
      for (const waiter of waiting.splice(0)) waiter.reject(new Error(ENDED));
      onEnded();
    });
    current.onerror = () => {
      lost('the event stream ended before the reply came');
      if (current.readyState === EventSource.CLOSED && source === current) source = null;
    };
  }
  connect();
  function openStream() {
    if (ended) return Promise.reject(new Error(ENDED));
    connect();
    if (stream) return Promise.resolve(stream);
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject };
      waiting.push(waiter);
      setTimeout(() => {
        const at = waiting.indexOf(waiter);
        if (at < 0) return;
        waiting.splice(at, 1);
        reject(new Error('no event stream to carry the call'));
      }, STREAM_WAIT_MS);
    });
  }
  // Posts one call as the page with these labels; `settle(ok, text)` gets its one outcome. The message is
  // the page API's JSON text, or {cmd, body, type}: the command's argument as a body of its own type, so
  // that bytes travel as bytes.
  async function call(message, labels, settle) {
    let id = null;
    try {
      const carrier = await openStream();
      id = String(nextCall++);
      pending.set(id, settle);
      const isText = typeof message === 'string';
      const response = await fetch(isText ? '/__tarnis__/invoke' : '/__tarnis__/invoke/' + encodeURIComponent(message.cmd), {
        method: 'POST',
        headers: {
          'Content-Type': isText ? 'application/json' : message.type,
          'Tarnis-Window': labels.window,
          'Tarnis-Webview': labels.webview,
          'Tarnis-Reply-Stream': carrier,
          'Tarnis-Call': id,
        },
        body: isText ? message : message.body,
      });
      if (response.status === 202) return;
      const reply = await response.text();
      if (!pending.delete(id)) return;
      settle(response.headers.get('Tarnis-Outcome') === 'resolve', response.ok ? reply : failure(reply || 'HTTP ' + response.status));
    } catch (error) {
      if (id === null || pending.delete(id)) settle(false, failure(String((error && error.message) || error)));
    }
  }
  return { call, connect };
}
)js";

// The shared worker of browser mode: one channel for every page of the browser (its event stream carries
// every event with the label it is for, handed to the pages with that label), and each page's calls. It
// tells the bridge which windows its pages show whenever that changes and on every new stream, one report
// at a time so that none overtakes a later one: a window none of them shows is closed after a grace.
constexpr std::string_view kWorker = R"js(
'use strict';
const pages = new Set();
let open = false;
let carrier = null;
let reporting = false;
let again = false;
async function report() {
  if (reporting) {
    again = true;
    return;
  }
  reporting = true;
  try {
    do {
      again = false;
      if (!carrier) break;
      const windows = [...new Set([...pages].map((page) => page.labels.window))];
      await fetch('/__tarnis__/presence', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Tarnis-Reply-Stream': carrier },
        body: JSON.stringify({ windows }),
      }).catch(() => undefined);
    } while (again);
  } finally {
    reporting = false;
  }
}
const channel = tarnisChannel(
  '/__tarnis__/events?scope=browser',
  (data) => {
    for (const page of pages) {
      if (!data.target || data.target === page.labels.window || data.target === page.labels.webview) {
        page.port.postMessage({ type: 'event', event: data.event, payload: data.payload });
      }
    }
  },
  (stream) => {
    open = true;
    carrier = stream;
    report();
    for (const page of pages) page.port.postMessage({ type: 'open' });
  },
  () => {
    open = false;
    carrier = null;
    for (const page of pages) page.port.postMessage({ type: 'ended' });
  },
);
onconnect = (connection) => {
  const port = connection.ports[0];
  const page = { port, labels: { window: 'main', webview: 'main' } };
  port.onmessage = (message) => {
    const data = message.data;
    if (data.type === 'hello') {
      channel.connect();
      page.labels = { window: data.window, webview: data.webview };
      pages.add(page);
      report();
      if (open) port.postMessage({ type: 'open' });
    } else if (data.type === 'call') {
      channel.call(data.message, page.labels, (ok, text) => port.postMessage({ type: 'reply', id: data.id, ok, text }));
    } else if (data.type === 'bye') {
      pages.delete(page);
      report();
    }
  };
  port.start();
};
)js";

// Stands in for the web engine's message channel that the page API expects: a post is one call, its reply
// text resolves, and a rejection carries the back end's JSON text as its message. The page's calls and
// events go through the browser's shared worker; where a browser has none, through a channel of its own.
// When the program ends, the window gets a "tarnis:program-ended" event; when the page's own window is
// closed (its calls are refused from then on), a "tarnis:window-closed" event with the titles of the windows
// still open, which stay in __TARNIS_WINDOW_CLOSED__ for a page that looks later.
// A page being unloaded (its tab or the whole browser closing) hears no reply any more, and the shared
// worker may go with it: the calls it makes then go as keepalive requests of its own, which the browser
// still sends once the page is gone, answered on the request itself. A browser lets such requests carry
// 64 KiB at once; a call beyond that goes the usual way.
constexpr std::string_view kShim = R"js(
(function () {
  'use strict';
  if (window.__TARNIS_INTERNALS__ || (window.webkit && window.webkit.messageHandlers)) return;
  const labels = { window: window.__TARNIS_METADATA__.window, webview: window.__TARNIS_METADATA__.webview };
  const dispatch = (data) => {
    if (data.event === 'tarnis://window-closed') {
      window.__TARNIS_WINDOW_CLOSED__ = data.payload;
      window.dispatchEvent(new CustomEvent('tarnis:window-closed', { detail: data.payload }));
      return;
    }
    if (window.__TARNIS_INTERNALS__) window.__TARNIS_INTERNALS__.dispatchEvent(data.event, data.payload);
  };
  const programEnded = () => window.dispatchEvent(new Event('tarnis:program-ended'));
  function ownChannel() {
    const query = 'webview=' + encodeURIComponent(labels.webview) + '&window=' + encodeURIComponent(labels.window);
    const channel = tarnisChannel('/__tarnis__/events?' + query, dispatch, () => undefined, programEnded);
    return (message, settle) => channel.call(message, labels, settle);
  }
  let send = null;
  if (typeof SharedWorker === 'function') {
    const calls = new Map();
    let nextId = 1;
    const worker = new SharedWorker('/__tarnis__/channel-worker.js', { name: 'tarnis-channel' });
    const port = worker.port;
    port.onmessage = (message) => {
      const data = message.data;
      if (data.type === 'event') dispatch(data);
      else if (data.type === 'ended') programEnded();
      else if (data.type === 'reply') {
        const settle = calls.get(data.id);
        calls.delete(data.id);
        if (settle) settle(data.ok, data.text);
      }
    };
    worker.onerror = () => {
      // No shared worker after all: this page carries its calls itself, and the waiting ones fail.
      send = ownChannel();
      for (const settle of calls.values()) settle(false, JSON.stringify('browser mode: the shared channel failed'));
      calls.clear();
    };
    const hello = () => port.postMessage({ type: 'hello', window: labels.window, webview: labels.webview });
    port.start();
    hello();
    window.addEventListener('pagehide', () => port.postMessage({ type: 'bye' }));
    window.addEventListener('pageshow', (event) => event.persisted && hello());
    send = (message, settle) => {
      const id = nextId++;
      calls.set(id, settle);
      port.postMessage({ type: 'call', id, message });
    };
  } else {
    send = ownChannel();
  }
  const KEEPALIVE_BYTES = 64 * 1024;
  let leaving = false;
  let keptAliveBytes = 0;
  window.addEventListener('pagehide', () => (leaving = true));
  window.addEventListener('pageshow', () => (leaving = false));
  // False when the call does not fit in what keepalive requests may still carry.
  function keepAlive(message, settle) {
    const isText = typeof message === 'string';
    const body = isText ? new TextEncoder().encode(message) : message.body;
    const bytes = body.byteLength ?? body.size;
    if (!(keptAliveBytes + bytes <= KEEPALIVE_BYTES)) return false;
    keptAliveBytes += bytes;
    fetch(isText ? '/__tarnis__/invoke' : '/__tarnis__/invoke/' + encodeURIComponent(message.cmd), {
      method: 'POST',
      keepalive: true,
      headers: { 'Content-Type': isText ? 'application/json' : message.type, 'Tarnis-Window': labels.window, 'Tarnis-Webview': labels.webview },
      body,
    })
      .then(async (response) => {
        const reply = await response.text();
        settle(response.headers.get('Tarnis-Outcome') === 'resolve', response.ok ? reply : JSON.stringify('browser mode: ' + (reply || 'HTTP ' + response.status)));
      })
      .catch((error) => settle(false, JSON.stringify('browser mode: ' + String((error && error.message) || error))))
      .finally(() => (keptAliveBytes -= bytes));
    return true;
  }
  function post(message) {
    return new Promise((resolve, reject) => {
      const settle = (ok, reply) => (ok ? resolve(reply) : reject(new Error(reply)));
      if (!leaving || !keepAlive(message, settle)) send(message, settle);
    });
  }
  // carriesBytes: a post may be a {cmd, body, type} message, whose body travels as it is.
  window.webkit = Object.assign(window.webkit || {}, { messageHandlers: { tarnis: { postMessage: post, carriesBytes: true } } });
})();
)js";

}  // namespace

std::string channel_worker_script() {
    std::string script(kChannel);
    script += kWorker;
    return script;
}

bool is_plain_label(std::string_view label) {
    if (label.empty())
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == ':' || c == '/'; });
}

std::string page_bootstrap_script(std::string_view window_label, std::string_view webview_label,
                                  const std::vector<std::string>& page_scripts) {
    // browserMode tells the page that no window of the program shows it, so no native dialog can either.
    // mostFileBytes: the largest file the bridge carries to a command, which the page checks before reading.
    Json labels = {{"window", window_label},
                   {"webview", webview_label},
                   {"assetBase", kAssetRoute},
                   {"browserMode", true},
                   {"mostFileBytes", kBridgeParts.file_bytes}};
    std::string script = "window.__TARNIS_METADATA__ = Object.freeze(" + json::to_compact(labels) + ");\n";
    // The channel stays inside the shim's own scope: the page's globals are its own.
    script += "(function () {\n";
    script += kChannel;
    script += kShim;
    script += "})();\n";
    for (const auto& page_script : page_scripts) {
        script += page_script;
        script += "\n;\n";
    }
    return script;
}

std::string inject_bootstrap(std::string_view html, std::string_view window_label, std::string_view webview_label) {
    // Labels are plain words (letters, digits, "-", "_", ":", "/"): they need no escaping in a URL.
    std::string tag = "<script src=\"" + std::string(kBridgePrefix) +
                      "page-api.js?window=" + std::string(window_label) + "&amp;webview=" + std::string(webview_label) +
                      "\"></script>";
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t head = lower.find("<head");
    size_t insert_at = 0;
    if (head != std::string::npos) {
        size_t close = lower.find('>', head);
        if (close != std::string::npos)
            insert_at = close + 1;
    }
    std::string out(html.substr(0, insert_at));
    out += tag;
    out += html.substr(insert_at);
    return out;
}

bool is_html_page(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    std::string opening(body.substr(start, 9));
    std::transform(opening.begin(), opening.end(), opening.begin(), [](unsigned char c) { return std::tolower(c); });
    return opening.starts_with("<!doctype") || opening.starts_with("<html");
}

}  // namespace fw::browser
