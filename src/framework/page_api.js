// The page side of our desktop framework, injected into every page before its own scripts run:
// the internal invoke function (window.__TARNIS_INTERNALS__) and the global API object
// (window.__TARNIS__) with events, windows, paths, app facts, dialogs, files and the opener.
// The back end puts window.__TARNIS_METADATA__ = {window, webview} in front of this text.
(function () {
  'use strict';
  if (window.__TARNIS_INTERNALS__) return;

  const metadata = window.__TARNIS_METADATA__ || { window: 'main', webview: 'main' };
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnis;

  // Rejections carry the back end's JSON value (mostly a message text) as the error's message.
  function decodeError(error) {
    const text = error && typeof error.message === 'string' ? error.message : String(error);
    try {
      return JSON.parse(text);
    } catch (_) {
      return text;
    }
  }

  function toByteArray(data) {
    if (data instanceof ArrayBuffer) return Array.from(new Uint8Array(data));
    if (ArrayBuffer.isView(data)) return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    return Array.isArray(data) ? data : Array.from(data);
  }

  // Large raw arguments (and argument objects carrying large typed arrays, below) go as a byte body, a
  // fraction of what they cost as a JSON array: by the ipc scheme in the real window, through the channel
  // itself in browser mode. Everything else stays a script message: it answers small calls sooner, and
  // for JSON text (either way) it measured faster than a request body or a response stream, which WebKit
  // carries in small pieces through the main loop. In the real window only frames of our own origin hold
  // the key that script messages carry; a frame of another origin makes every call by the ipc scheme, whose
  // requests carry the origin WebKit gives them.
  const ipcKey = metadata.ipcKey;
  const bytesByChannel = !!(channel && channel.carriesBytes);
  const everyCallByScheme = !!channel && !ipcKey && !bytesByChannel;
  const LARGE_BYTES = 64 * 1024;

  async function postBody(cmd, body, contentType) {
    if (bytesByChannel) {
      const text = await channel.postMessage({ cmd, body, type: contentType }).catch((error) => {
        throw decodeError(error);
      });
      return JSON.parse(text);
    }
    const response = await fetch('ipc://localhost/invoke/' + encodeURIComponent(cmd), {
      method: 'POST',
      body,
      headers: { 'Content-Type': contentType },
    });
    const text = await response.text();
    if (response.ok) return JSON.parse(text);
    throw decodeError({ message: text });
  }

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  // The typed arrays among an argument object's own members, and how many bytes they hold.
  function byteMembers(args) {
    const members = [];
    let total = 0;
    if (args && typeof args === 'object' && !Array.isArray(args)) {
      for (const [name, value] of Object.entries(args)) {
        if (!isBytes(value)) continue;
        members.push([name, value]);
        total += value.byteLength;
      }
    }
    return { members, total };
  }

  // An argument object carrying large typed arrays goes as a body too: the JSON text of its
  // other members, a newline, then the bytes of each typed array in the order the text names them.
  function invokeWithBytes(cmd, args, members, total) {
    const rest = {};
    const names = new Set(members.map(([name]) => name));
    for (const [name, value] of Object.entries(args)) if (!names.has(name)) rest[name] = value;
    const head = JSON.stringify({ args: rest, bytes: members.map(([name, value]) => [name, value.byteLength]) });
    // One buffer: WebKit cannot hand a Blob body to the scheme handler.
    const text = new TextEncoder().encode(head + '\n');
    const body = new Uint8Array(text.length + total);
    body.set(text);
    let offset = text.length;
    for (const [, value] of members) {
      body.set(value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength), offset);
      offset += value.byteLength;
    }
    return postBody(cmd, body, 'application/x-tarnis-json-bytes');
  }

  function invoke(cmd, args, options) {
    void options;
    if (!channel) return Promise.reject('the page is not running in the desktop container');
    const raw = isBytes(args);
    const large = (size) => everyCallByScheme || size >= LARGE_BYTES;
    if (raw && large(args.byteLength)) return postBody(cmd, args, 'application/octet-stream');
    let payload = raw ? toByteArray(args) : args === undefined ? {} : args;
    const { members, total } = raw ? { members: [], total: 0 } : byteMembers(args);
    if (members.length > 0 && large(total)) return invokeWithBytes(cmd, args, members, total);
    if (everyCallByScheme) return postBody(cmd, JSON.stringify(payload), 'application/json');
    if (members.length > 0) {
      // Small ones go as arrays of numbers, the form byte arguments take in JSON.
      payload = { ...args };
      for (const [name, value] of members) payload[name] = toByteArray(value);
    }
    return postMessageCall({ cmd, payload, bytes: raw, key: ipcKey });
  }

  // A call made as a script message (or, in browser mode, the channel's message of the same form): resolves
  // with the reply's value. The key is the message's last member, where the real window looks for it first.
  // Browser mode resolves with the value's JSON text. The real window answers every call on the reply's
  // error road, as text that makes no script value on its side: a value as VALUE_MARK and its JSON text, a
  // refusal as its JSON text, which never starts so.
  const VALUE_MARK = '=';
  function postMessageCall(message) {
    return channel.postMessage(JSON.stringify(message)).then(
      (reply) => JSON.parse(reply),
      (error) => {
        const text = error && typeof error.message === 'string' ? error.message : '';
        if (text.startsWith(VALUE_MARK)) return JSON.parse(text.slice(VALUE_MARK.length));
        throw decodeError(error);
      },
    );
  }

  function newPartId() {
    if (crypto.randomUUID) return crypto.randomUUID();
    return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // An argument whose long texts (a file's base64) the page makes a piece at a time. `texts` maps members
  // to {length, pieces}: `pieces` an async iterable of ASCII strings that add up to `length` characters.
  // Each text goes to the back end in parts, one piece each, for the command that takes it (the transport
  // admits a part only from a caller that may invoke that command) and assembles them; the call then
  // names the texts it takes. So the page holds a piece or two at a time, never the whole text, nor a copy
  // of it in a message. The next piece is made while one is sent. A frame whose calls all go by the ipc
  // scheme (another origin) has no parts: its pieces are joined into the argument.
  async function invokeWithTexts(cmd, args, texts) {
    if (!channel) throw 'the page is not running in the desktop container';
    const entries = Object.entries(texts || {});
    const payload = Object.assign({}, args);
    if (everyCallByScheme) {
      for (const [member, text] of entries) {
        let whole = '';
        for await (const piece of text.pieces) whole += piece;
        payload[member] = whole;
      }
      return invoke(cmd, payload);
    }
    const parts = {};
    for (const [member, text] of entries) {
      const id = newPartId();
      const part = (at, piece) => postMessageCall({ cmd, part: { id, at, total: text.length, text: piece }, key: ipcKey });
      const pieces = text.pieces[Symbol.asyncIterator]();
      let next = pieces.next();
      let at = 0;
      for (;;) {
        const step = await next;
        if (step.done) break;
        next = pieces.next();
        await part(at, step.value);
        at += step.value.length;
      }
      // An empty text is sent too, so that the call finds it.
      if (at === 0) await part(0, '');
      parts[member] = id;
    }
    return postMessageCall({ cmd, payload, parts, key: ipcKey });
  }

  // The media server port a file is played from, by its path: a file's players share one, and files
  // spread over them all (the web view opens only six connections to a port, and a paused player keeps
  // its own). FNV-1a, so that every page and every drawing picks the same port for a path.
  function mediaBaseFor(filePath) {
    const bases = metadata.mediaBases;
    let hash = 0x811c9dc5;
    for (let i = 0; i < filePath.length; i++) hash = Math.imul(hash ^ filePath.charCodeAt(i), 0x01000193);
    return bases[(hash >>> 0) % bases.length];
  }

  // A local file's address. "media" names one a <video> or <audio> plays: the real window's player cannot
  // read a custom scheme, so it comes from the media server the metadata names; where there is none, as
  // pictures do. A page served over HTTP (browser mode) has no asset scheme: its files come from the route
  // the bridge names in the metadata, with the same scope and ranges.
  function convertFileSrc(filePath, protocol) {
    let scheme = protocol || 'asset';
    if (scheme === 'media') {
      if (Array.isArray(metadata.mediaBases) && metadata.mediaBases.length > 0) return mediaBaseFor(filePath) + encodeURIComponent(filePath);
      scheme = 'asset';
    }
    if (scheme === 'asset' && typeof metadata.assetBase === 'string') return metadata.assetBase + encodeURIComponent(filePath);
    return scheme + '://localhost/' + encodeURIComponent(filePath);
  }

  // ---- events -------------------------------------------------------------------------------
  const listeners = new Map(); // local id -> {event, handler, remoteId}
  let nextListenerId = 1;

  function dispatchEvent(event, payload) {
    for (const [id, listener] of Array.from(listeners)) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  async function unlisten(event, id) {
    const listener = listeners.get(id);
    listeners.delete(id);
    if (listener && listener.remoteId !== undefined) {
      await invoke('plugin:event|unlisten', { event, eventId: listener.remoteId });
    }
  }

  // The handler is in place before the back end confirms, so no event sent meanwhile is lost.
  async function listen(event, handler) {
    const id = nextListenerId++;
    const listener = { event, handler };
    listeners.set(id, listener);
    try {
      listener.remoteId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return () => unlisten(event, id);
  }

  async function once(event, handler) {
    let unlistenFn = null;
    let done = false;
    unlistenFn = await listen(event, (message) => {
      if (done) return;
      done = true;
      if (unlistenFn) unlistenFn();
      handler(message);
    });
    return unlistenFn;
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    const label = typeof target === 'string' ? target : target && target.label;
    return invoke('plugin:event|emit_to', { target: label, event, payload });
  }

  // ---- windows ------------------------------------------------------------------------------
  class Window {
    constructor(label) {
      this.label = label;
    }
    static async getByLabel(label) {
      const labels = await invoke('plugin:window|get_all_windows');
      return labels.includes(label) ? new this(label) : null;
    }
    static getCurrent() {
      return new this(metadata.window);
    }
    static async getAll() {
      const labels = await invoke('plugin:window|get_all_windows');
      return labels.map((label) => new this(label));
    }
    op(command) {
      return invoke('plugin:window|' + command, { label: this.label });
    }
    show() { return this.op('show'); }
    hide() { return this.op('hide'); }
    setFocus() { return this.op('set_focus'); }
    close() { return this.op('close'); }
    minimize() { return this.op('minimize'); }
    maximize() { return this.op('maximize'); }
    unmaximize() { return this.op('unmaximize'); }
    isMaximized() { return this.op('is_maximized'); }
    isMinimized() { return this.op('is_minimized'); }
    isVisible() { return this.op('is_visible'); }
    isFocused() { return this.op('is_focused'); }
    startDragging() { return this.op('start_dragging'); }
    async toggleMaximize() {
      return (await this.isMaximized()) ? this.unmaximize() : this.maximize();
    }
    listen(event, handler) { return listen(event, handler); }
    once(event, handler) { return once(event, handler); }
    emit(event, payload) { return emit(event, payload); }
    emitTo(target, event, payload) { return emitTo(target, event, payload); }
  }

  // A window with its web view. Creating one reports its outcome once, through "created" or "error".
  class WebviewWindow extends Window {
    constructor(label, options) {
      super(label);
      const settings = options || {};
      this.outcome = null;
      this.waiters = [];
      if (settings.skip) return;
      invoke('plugin:webview|create_webview_window', { options: Object.assign({}, settings, { label }) }).then(
        () => this.settle('created', null),
        (error) => this.settle('error', error),
      );
    }
    settle(kind, payload) {
      this.outcome = { event: kind, payload };
      const waiters = this.waiters;
      this.waiters = [];
      for (const waiter of waiters) if (waiter.kind === kind) waiter.handler(this.outcome);
    }
    once(event, handler) {
      const kind = String(event).replace(/^.*:\/\//, '');
      if (kind !== 'created' && kind !== 'error') return super.once(event, handler);
      if (this.outcome) {
        if (this.outcome.event === kind) queueMicrotask(() => handler(this.outcome));
      } else {
        this.waiters.push({ kind, handler });
      }
      return Promise.resolve(() => {
        this.waiters = this.waiters.filter((waiter) => waiter.handler !== handler);
      });
    }
  }

  // ---- paths, app ---------------------------------------------------------------------------
  const BaseDirectory = Object.freeze({
    AppData: 'AppData', AppLocalData: 'AppLocalData', Desktop: 'Desktop', Document: 'Document',
    Download: 'Download', Executable: 'Executable', Home: 'Home', Resource: 'Resource', Temp: 'Temp',
  });
  const directory = (name) => () => invoke('plugin:path|resolve_directory', { directory: name });
  const path = {
    BaseDirectory,
    sep: '/',
    delimiter: ':',
    appDataDir: directory('AppData'),
    appLocalDataDir: directory('AppLocalData'),
    desktopDir: directory('Desktop'),
    documentDir: directory('Document'),
    downloadDir: directory('Download'),
    homeDir: directory('Home'),
    resourceDir: directory('Resource'),
    tempDir: directory('Temp'),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    normalize: (value) => invoke('plugin:path|normalize', { path: value }),
    dirname: (value) => invoke('plugin:path|dirname', { path: value }),
    basename: (value, ext) => invoke('plugin:path|basename', { path: value, ext }),
    extname: (value) => invoke('plugin:path|extname', { path: value }),
    isAbsolute: (value) => invoke('plugin:path|is_absolute', { path: value }),
  };

  const app = {
    getVersion: () => invoke('plugin:app|version'),
    getName: () => invoke('plugin:app|name'),
    getFrameworkVersion: () => invoke('plugin:app|framework_version'),
    getIdentifier: () => invoke('plugin:app|identifier'),
  };

  // ---- dialog -------------------------------------------------------------------------------
  function dialogSettings(options) {
    return typeof options === 'string' ? { title: options } : options || {};
  }
  const dialog = {
    // Resolves with the label of the button pressed ("Ok", "Cancel", "Yes", "No" or a custom label).
    message(message, options) {
      const o = dialogSettings(options);
      const buttons = o.okLabel ? { ok: o.okLabel } : 'Ok';
      return invoke('plugin:dialog|message', { message: String(message), title: o.title, kind: o.kind, buttons });
    },
    async ask(message, options) {
      const o = dialogSettings(options);
      const yes = o.okLabel || 'Yes';
      const buttons = o.okLabel || o.cancelLabel ? { ok: yes, cancel: o.cancelLabel || 'No' } : 'YesNo';
      const answer = await invoke('plugin:dialog|message', { message: String(message), title: o.title, kind: o.kind, buttons });
      return answer === yes;
    },
    async confirm(message, options) {
      const o = dialogSettings(options);
      const ok = o.okLabel || 'Ok';
      const buttons = o.okLabel || o.cancelLabel ? { ok, cancel: o.cancelLabel || 'Cancel' } : 'OkCancel';
      const answer = await invoke('plugin:dialog|message', { message: String(message), title: o.title, kind: o.kind, buttons });
      return answer === ok;
    },
    open: (options) => invoke('plugin:dialog|open', { options: options || {} }),
    save: (options) => invoke('plugin:dialog|save', { options: options || {} }),
  };

  // ---- file system --------------------------------------------------------------------------
  const fs = {
    BaseDirectory,
    exists: (p, options) => invoke('plugin:fs|exists', { path: p, options: options || {} }),
    mkdir: (p, options) => invoke('plugin:fs|mkdir', { path: p, options: options || {} }),
    readDir: (p, options) => invoke('plugin:fs|read_dir', { path: p, options: options || {} }),
    readFile: async (p, options) => new Uint8Array(await invoke('plugin:fs|read_file', { path: p, options: options || {} })),
    readTextFile: (p, options) => invoke('plugin:fs|read_text_file', { path: p, options: options || {} }),
    writeTextFile: (p, data, options) => invoke('plugin:fs|write_text_file', { path: p, data: String(data), options: options || {} }),
    writeFile: (p, data, options) => invoke('plugin:fs|write_file', { path: p, data: toByteArray(data), options: options || {} }),
    remove: (p, options) => invoke('plugin:fs|remove', { path: p, options: options || {} }),
    rename: (oldPath, newPath, options) => invoke('plugin:fs|rename', { oldPath, newPath, options: options || {} }),
  };

  // ---- opener -------------------------------------------------------------------------------
  const opener = {
    openUrl: (url, openWith) => invoke('plugin:opener|open_url', { url: String(url), with: openWith }),
    openPath: (p, openWith) => invoke('plugin:opener|open_path', { path: p, with: openWith }),
    revealItemInDir: (p) => invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(p) ? p : [p] }),
  };

  // Links meant for a new window go to the system's handler instead of a web view.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!anchor) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch (_) {
      return;
    }
    const external = ['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol);
    if (!external || !(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    event.preventDefault();
    opener.openUrl(url.href).catch((error) => console.error(error));
  });

  // Native dialogs in place of the page's blocking boxes; pages await the answer.
  window.alert = (message) => dialog.message(message === undefined ? '' : String(message));
  window.confirm = (message) => dialog.confirm(message === undefined ? '' : String(message));

  const currentWindow = () => Window.getCurrent();
  const currentWebviewWindow = () => new WebviewWindow(metadata.window, { skip: true });

  Object.defineProperty(window, '__TARNIS_INTERNALS__', {
    value: Object.freeze({
      invoke,
      invokeWithTexts,
      // The largest file the transport carries to a command, in bytes.
      mostFileBytes: metadata.mostFileBytes,
      convertFileSrc,
      dispatchEvent,
      metadata: Object.freeze({ currentWindow: { label: metadata.window }, currentWebview: { label: metadata.webview } }),
    }),
  });
  Object.defineProperty(window, '__TARNIS__', {
    value: Object.freeze({
      core: Object.freeze({ invoke, convertFileSrc }),
      event: Object.freeze({ listen, once, unlisten, emit, emitTo }),
      window: Object.freeze({ Window, getCurrentWindow: currentWindow, getAllWindows: () => Window.getAll() }),
      webviewWindow: Object.freeze({ WebviewWindow, getCurrentWebviewWindow: currentWebviewWindow }),
      path: Object.freeze(path),
      app: Object.freeze(app),
      dialog: Object.freeze(dialog),
      fs: Object.freeze(fs),
      opener: Object.freeze(opener),
    }),
  });
})();
