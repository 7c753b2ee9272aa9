#include "framework/browser/page_shim.h"

#include <algorithm>
#include <cctype>

#include "framework/types.h"

namespace fw::browser {
namespace {

// Stands in for the web engine's message channel that the page API expects: a post is one HTTP
// request, its reply text resolves, and a rejection carries the back end's JSON text as its message.
// Events arrive on one event stream per page and go to the page API's dispatcher. A listen waits for the
// stream to be open, so an event sent right after the listen is confirmed cannot be missed.
constexpr std::string_view kShim = R"js(
(function () {
  'use strict';
  if (window.__TARNIS_INTERNALS__ || (window.webkit && window.webkit.messageHandlers)) return;
  const labels = window.__TARNIS_METADATA__;
  const query = 'webview=' + encodeURIComponent(labels.webview) + '&window=' + encodeURIComponent(labels.window);
  let streamOpen;
  const opened = new Promise((resolve) => (streamOpen = resolve));
  const stream = new EventSource('/__tarnis__/events?' + query);
  stream.onopen = () => streamOpen();
  stream.onmessage = (message) => {
    const data = JSON.parse(message.data);
    if (window.__TARNIS_INTERNALS__) window.__TARNIS_INTERNALS__.dispatchEvent(data.event, data.payload);
  };
  async function post(text) {
    if (JSON.parse(text).cmd === 'plugin:event|listen') await opened;
    const response = await fetch('/__tarnis__/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Tarnis-Window': labels.window, 'Tarnis-Webview': labels.webview },
      body: text,
    });
    const reply = await response.text();
    if (response.headers.get('Tarnis-Outcome') === 'resolve') return reply;
    throw new Error(reply);
  }
  window.webkit = Object.assign(window.webkit || {}, { messageHandlers: { tarnis: { postMessage: post } } });
})();
)js";

}  // namespace

bool is_plain_label(std::string_view label) {
    if (label.empty())
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == ':' || c == '/'; });
}

std::string page_bootstrap_script(std::string_view window_label, std::string_view webview_label,
                                  const std::vector<std::string>& page_scripts) {
    Json labels = {{"window", window_label}, {"webview", webview_label}, {"assetBase", kAssetRoute}};
    std::string script = "window.__TARNIS_METADATA__ = Object.freeze(" +
                         labels.dump(-1, ' ', false, Json::error_handler_t::replace) + ");\n";
    script += kShim;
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
