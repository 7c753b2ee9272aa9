// The one door from every page to the desktop back end. Pages never touch the framework's globals
// themselves: they call these functions, which use the internal invoke function for commands and the
// global API object for events, windows, dialogs, files and the opener. Outside the desktop container
// (a plain browser, unit tests) `hasGlobalApi()` is false and pages degrade as their callers decide.

type Json = unknown;

/** One entry of a folder listing from the file-system plug-in. */
export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

interface WindowHandle {
  label: string;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  close(): Promise<void>;
  setFocus(): Promise<void>;
  startDragging(): Promise<void>;
}

interface WebviewWindowHandle {
  once(event: string, handler: (e: EventMessage<unknown>) => void): Promise<unknown>;
}

/**
 * A long text argument (a file's base64) made a piece at a time: `pieces` yields ASCII strings that add up to
 * `length` characters.
 */
export interface LongText {
  length: number;
  pieces: AsyncIterable<string>;
}

// What the framework injects at document start (the real window and the loopback bridge alike).
interface TarnisInternals {
  invoke(cmd: string, args?: Json, options?: Json): Promise<Json>;
  invokeWithTexts?(cmd: string, args: Record<string, Json>, texts: Record<string, LongText>): Promise<Json>;
  /** The largest file the transport carries to a command, in bytes. */
  mostFileBytes?: number;
}

interface TarnisGlobal {
  core: {
    invoke(cmd: string, args?: Json, options?: Json): Promise<Json>;
    convertFileSrc(path: string, protocol?: string): string;
  };
  event: {
    listen<T>(event: string, handler: (e: EventMessage<T>) => void): Promise<() => void>;
    emit(event: string, payload?: Json): Promise<void>;
    emitTo(target: string, event: string, payload?: Json): Promise<void>;
  };
  window: {
    getCurrentWindow(): WindowHandle;
    Window: { getByLabel(label: string): Promise<WindowHandle | null> };
  };
  webviewWindow: {
    WebviewWindow: new (label: string, options: Record<string, Json>) => WebviewWindowHandle;
  };
  path: {
    documentDir(): Promise<string>;
    homeDir(): Promise<string>;
    appDataDir(): Promise<string>;
    join(...parts: string[]): Promise<string>;
  };
  app: {
    getVersion(): Promise<string>;
    getName(): Promise<string>;
    getFrameworkVersion(): Promise<string>;
    getIdentifier(): Promise<string>;
  };
  dialog: {
    open(options?: Record<string, Json>): Promise<string | string[] | null>;
    save(options?: Record<string, Json>): Promise<string | null>;
    message(text: string, options?: Record<string, Json>): Promise<void>;
  };
  fs: {
    exists(path: string): Promise<boolean>;
    mkdir(path: string, options?: { recursive?: boolean }): Promise<void>;
    readDir(path: string): Promise<DirEntry[]>;
    readFile(path: string): Promise<Uint8Array>;
    readTextFile(path: string): Promise<string>;
    writeTextFile(path: string, data: string, options?: { append?: boolean; create?: boolean }): Promise<void>;
    writeFile(path: string, data: Uint8Array, options?: { append?: boolean; create?: boolean }): Promise<void>;
    remove(path: string, options?: { recursive?: boolean }): Promise<void>;
    rename(oldPath: string, newPath: string): Promise<void>;
  };
  opener: {
    openUrl(url: string): Promise<void>;
    openPath(path: string): Promise<void>;
    revealItemInDir(paths: string | string[]): Promise<void>;
  };
}

declare global {
  interface Window {
    __TARNIS__?: TarnisGlobal;
    __TARNIS_INTERNALS__?: TarnisInternals;
    // The labels the framework gives the page; `browserMode` when an ordinary browser shows it.
    __TARNIS_METADATA__?: { window?: string; webview?: string; browserMode?: boolean };
  }
}

function globalScope(): (Window & typeof globalThis) | undefined {
  return typeof window === "undefined" ? undefined : window;
}

/** True inside the desktop container: the global API object and the internal invoke are present. */
export function hasGlobalApi(): boolean {
  const scope = globalScope();
  return !!scope?.__TARNIS__ && !!scope.__TARNIS_INTERNALS__;
}

function api(): TarnisGlobal {
  const found = globalScope()?.__TARNIS__;
  if (!found) throw new Error("not running in the desktop container");
  return found;
}

/** Invokes a command with one argument object; rejects with the back end's message text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, Json> = {}): Promise<T> {
  const internals = globalScope()?.__TARNIS_INTERNALS__;
  if (!internals) throw new Error(`not running in the desktop container (command ${cmd})`);
  return (await internals.invoke(cmd, args)) as T;
}

/**
 * Invokes a command whose long text members are sent a piece at a time, so that neither the page nor the
 * transport holds a whole file's text at once; each piece is dropped once sent.
 */
export async function invokeWithTexts<T = unknown>(cmd: string, args: Record<string, Json>, texts: Record<string, LongText>): Promise<T> {
  const internals = globalScope()?.__TARNIS_INTERNALS__;
  if (!internals) throw new Error(`not running in the desktop container (command ${cmd})`);
  if (internals.invokeWithTexts) return (await internals.invokeWithTexts(cmd, args, texts)) as T;
  // A framework without parts takes the text whole.
  const whole: Record<string, Json> = { ...args };
  for (const [member, text] of Object.entries(texts)) {
    let joined = "";
    for await (const piece of text.pieces) joined += piece;
    whole[member] = joined;
  }
  return (await internals.invoke(cmd, whole)) as T;
}

/** The largest file the back end takes from this page (uploads), in bytes; undefined when it names none. */
export function mostFileBytes(): number | undefined {
  return globalScope()?.__TARNIS_INTERNALS__?.mostFileBytes;
}

/** The text of a rejection: the back end rejects with a plain string, scripts throw errors. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

export type Unlisten = () => void;

/** Listens to an event from the back end or another page; the handler gets the payload. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return api().event.listen<T>(event, (message) => handler(message.payload));
}

export async function emit(event: string, payload?: Json): Promise<void> {
  await api().event.emit(event, payload);
}

/** Emits to the web views of one window label only. */
export async function emitTo(label: string, event: string, payload?: Json): Promise<void> {
  await api().event.emitTo(label, event, payload);
}

export function currentWindow(): WindowHandle {
  return api().window.getCurrentWindow();
}

export async function windowByLabel(label: string): Promise<WindowHandle | null> {
  return api().window.Window.getByLabel(label);
}

export interface NewWindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  center: boolean;
}

// The one-shot events a new window reports its creation, or its failure, with.
const WINDOW_CREATED = "tarnis://created";
const WINDOW_CREATION_ERROR = "tarnis://error";

/**
 * Creates a window with one web view; resolves once the back end has it (or has refused it). A failure
 * (for example a label that exists) arrives through the window's one-shot creation-error event and is
 * handed to `onError`.
 */
export function createWebviewWindow(label: string, options: NewWindowOptions, onError: (message: string) => void): Promise<void> {
  const created = new (api().webviewWindow.WebviewWindow)(label, { ...options });
  return new Promise((settled) => {
    void created.once(WINDOW_CREATED, () => settled());
    void created.once(WINDOW_CREATION_ERROR, (e) => {
      onError(errorText(e.payload));
      settled();
    });
  });
}

/** What a local file is shown as: a picture, or a video or audio a player plays. */
export type FileShownAs = "image" | "video" | "audio";

/**
 * The address a page shows a local file from. Pictures come by the asset scheme; video and audio from the
 * media server where the back end runs one (the real window, whose player reads no custom scheme).
 */
export function convertFileSrc(path: string, shownAs: FileShownAs = "image"): string {
  return api().core.convertFileSrc(path, shownAs === "image" ? undefined : "media");
}

/**
 * Whether the program can show its own file dialogs to the user. In browser mode the page runs in an
 * ordinary browser, away from the program's windows: no dialog the back end opens would ever be seen.
 */
export function hasNativeDialogs(): boolean {
  return hasGlobalApi() && !inBrowserMode();
}

/** True when an ordinary browser shows the page (browser mode): the program's windows are its tabs there. */
export function inBrowserMode(): boolean {
  return globalScope()?.__TARNIS_METADATA__?.browserMode === true;
}

/**
 * Browser mode: calls `handler` when the program has ended (its bridge says so last as it closes); after
 * that every call fails. Returns the function that stops listening.
 */
export function onProgramEnded(handler: () => void): Unlisten {
  const scope = globalScope();
  if (!scope) return () => undefined;
  scope.addEventListener("tarnis:program-ended", handler);
  return () => scope.removeEventListener("tarnis:program-ended", handler);
}

/** Browser mode: what a page is told when the program closed its window: the titles of the windows still open. */
export interface WindowClosed {
  open: string[];
}

/**
 * Browser mode: calls `handler` when the program has closed this page's window (its ✕, or its tab gone for
 * a while); from then on every call of the page is refused. A page whose window was closed before it
 * listened is told at once. Returns the function that stops listening.
 */
export function onWindowClosed(handler: (closed: WindowClosed) => void): Unlisten {
  const scope = globalScope() as (Window & { __TARNIS_WINDOW_CLOSED__?: WindowClosed }) | undefined;
  if (!scope) return () => undefined;
  const told = (event: Event) => handler(windowClosed((event as CustomEvent<unknown>).detail));
  scope.addEventListener("tarnis:window-closed", told);
  if (scope.__TARNIS_WINDOW_CLOSED__) handler(windowClosed(scope.__TARNIS_WINDOW_CLOSED__));
  return () => scope.removeEventListener("tarnis:window-closed", told);
}

const windowClosed = (detail: unknown): WindowClosed => {
  const open = (detail as { open?: unknown } | null)?.open;
  return { open: Array.isArray(open) ? open.filter((title): title is string => typeof title === "string") : [] };
};

/** Browser mode: the browser's tab that shows a window's page. */
export interface WindowTab {
  /** The tab was opened just now: no tab of that window was open (never, or the user closed it). */
  fresh: boolean;
  /** Brings the tab to the front, opening `url` in it when it is fresh or `anew` (its page's window was closed). */
  show(url: string, anew?: boolean): void;
}

/**
 * Browser mode: the browser's tab of window `label`, opened blank when there is none; null when the
 * browser refused to open a tab.
 */
export function windowTab(label: string): WindowTab | null {
  const tab = window.open("", label);
  if (!tab) return null;
  const fresh = tab.location.href === "about:blank";
  return {
    fresh,
    show: (url, anew = false) => {
      if (fresh || anew) tab.location.replace(new URL(url, location.href).href);
      tab.focus();
    },
  };
}

/**
 * The address of `path` for the page that replaces this one in its window. In browser mode the bridge
 * tells a page its window by the page's address, so the address names this window; the desktop program
 * needs nothing added.
 */
export function addressInThisWindow(path: string): string {
  const label = globalScope()?.__TARNIS_METADATA__?.window;
  if (!inBrowserMode() || !label) return path;
  const address = new URL(path, location.href);
  address.searchParams.set("window", label);
  return address.pathname + address.search + address.hash;
}

/** Refused instead of a file dialog that no one would see; callers say so in the page's own words. */
export class NoNativeDialogsError extends Error {
  constructor() {
    super("native dialogs (Save as…, the folder chooser) are not available in browser mode");
    this.name = "NoNativeDialogsError";
  }
}

const fileDialog = <T>(show: () => Promise<T>): Promise<T> =>
  hasNativeDialogs() || !hasGlobalApi() ? show() : Promise.reject(new NoNativeDialogsError());

/** A file dialog's title: the words of the button that opened it, without their ellipsis ("选择文件夹…"). */
export const dialogTitle = (button: string) => button.replace(/(…|\.\.\.)$/, "");

export const dialog = {
  open: (options: Record<string, Json> = {}) => fileDialog(() => api().dialog.open(options)),
  save: (options: Record<string, Json> = {}) => fileDialog(() => api().dialog.save(options)),
  message: (text: string, options: Record<string, Json> = {}) => api().dialog.message(text, options),
};

export const opener = {
  openUrl: (url: string) => api().opener.openUrl(url),
  openPath: (path: string) => api().opener.openPath(path),
  revealItemInDir: (paths: string[]) => api().opener.revealItemInDir(paths),
};

/**
 * The file-system plug-in, confined by the back end to its scope (home, Documents, Desktop, the application
 * data folder). Every call rejects with the plug-in's message text.
 */
export const files = {
  exists: (path: string) => api().fs.exists(path),
  /** Creates the folder with its missing parents; an existing folder is fine. */
  mkdirAll: (path: string) => api().fs.mkdir(path, { recursive: true }),
  readDir: (path: string) => api().fs.readDir(path),
  readFile: (path: string) => api().fs.readFile(path),
  readTextFile: (path: string) => api().fs.readTextFile(path),
  writeTextFile: (path: string, data: string) => api().fs.writeTextFile(path, data),
  writeFile: (path: string, data: Uint8Array) => api().fs.writeFile(path, data),
  /** Removes a file, or a folder with everything in it. */
  remove: (path: string, options: { recursive?: boolean } = {}) => api().fs.remove(path, options),
  rename: (oldPath: string, newPath: string) => api().fs.rename(oldPath, newPath),
};

export type Files = typeof files;

export const paths = {
  documentDir: () => api().path.documentDir(),
  homeDir: () => api().path.homeDir(),
  appDataDir: () => api().path.appDataDir(),
  join: (...parts: string[]) => api().path.join(...parts),
};

export const appInfo = {
  version: () => api().app.getVersion(),
  name: () => api().app.getName(),
  frameworkVersion: () => api().app.getFrameworkVersion(),
  identifier: () => api().app.getIdentifier(),
};
