// What a page must write before the program or its window ends. A change waits a moment before it is
// written; every way of ending (the ✕, the window manager's close, a signal, exit_app, the last window
// closing) first asks each open page, by the event below, to write what it still holds, and waits for the
// page's answer a few seconds at most. Pages register their writing here; the ✕ runs the same handlers.
// In browser mode, closing the tab or the whole browser ends the page without the back end asking it:
// the page runs the same handlers when it goes out of sight and when it is unloaded.
// The field the user is typing in is left first: a field that keeps its words only when it is left (a
// name, a number) has them in the page's state before anything is written.

import { errorText, hasGlobalApi, inBrowserMode, invoke, listen, type Unlisten } from "./page-api";

export interface SaveBeforeExit {
  /** The user is closing a window and can be asked: a handler may keep the window ("cancel") to ask them. */
  canAsk: boolean;
}

type Handler = (info: SaveBeforeExit) => Promise<void | "cancel">;

const SAVE_BEFORE_EXIT = "tarnis://save-before-exit";
/** How long one handler may take: the page must answer before the back end stops waiting (3 s). */
export const HANDLER_BOUND_MS = 2500;

const handlers = new Set<{ handler: Handler }>();
let listening = false;

function listenOnce() {
  if (listening || !hasGlobalApi()) return;
  listening = true;
  if (inBrowserMode()) writeWhenLeaving();
  listen<{ round: number; canAsk: boolean }>(SAVE_BEFORE_EXIT, (asked) => void answer(asked)).catch((error) => {
    listening = false;
    console.warn("cannot listen for the save before exit:", errorText(error));
  });
}

// Nobody can be asked as a tab goes: the handlers run as for a signal. Hidden, the page may never be shown
// again (the browser closed or ended), so what it holds is written then; unloaded, it is written once more,
// its calls going by requests the browser sends once the page is gone. Only what the handlers start at
// once is sure to be sent then: no reply reaches an unloaded page, nor does a later task run on it, so the
// handlers start in the event itself and the focused field is not left (a tab shown again keeps its focus).
function writeWhenLeaving() {
  let unloaded = false;
  const write = () => void runHandlers({ canAsk: false });
  window.addEventListener("pagehide", () => {
    unloaded = true;
    write();
  });
  window.addEventListener("pageshow", () => (unloaded = false));
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden" && !unloaded) write();
  });
}

async function answer(asked: { round: number; canAsk: boolean }) {
  const outcome = await saveBeforeExit({ canAsk: asked.canAsk === true });
  await invoke("plugin:app|saved_for_exit", { round: asked.round, cancel: outcome === "cancel" }).catch((error) =>
    console.warn("cannot answer the save before exit:", errorText(error)),
  );
}

// A handler's outcome, or nothing once it failed or took longer than its bound: the end goes on without it.
function bounded(handler: Handler, info: SaveBeforeExit): Promise<void | "cancel"> {
  return new Promise((settle) => {
    const timer = setTimeout(() => {
      console.warn(`a save before exit took longer than ${HANDLER_BOUND_MS} ms: not waited for`);
      settle();
    }, HANDLER_BOUND_MS);
    Promise.resolve()
      .then(() => handler(info))
      .then(
        (outcome) => settle(outcome === "cancel" ? "cancel" : undefined),
        (error) => {
          console.warn("a save before exit failed:", errorText(error));
          settle();
        },
      )
      .finally(() => clearTimeout(timer));
  });
}

/**
 * Registers what the page must write before the program or its window ends. The handler resolves when the
 * writing is done; it may resolve "cancel" (honoured only when canAsk) to keep the window open and ask the
 * user itself. Returns the function that stops listening.
 */
export function onSaveBeforeExit(handler: Handler): Unlisten {
  const entry = { handler };
  handlers.add(entry);
  listenOnce();
  return () => void handlers.delete(entry);
}

/** Whether the element takes typed words: a text field, a text area or editable content. */
function typedIn(element: Element): element is HTMLElement {
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || (element as HTMLElement).isContentEditable === true;
}

/**
 * Leaves the focused field, which commits what it holds where it does so on leaving; what that sets off
 * (the page's state, then its effects) has run by the next task.
 */
async function leaveFocusedField() {
  const focused = typeof document === "undefined" ? null : document.activeElement;
  if (!focused || !typedIn(focused)) return;
  focused.blur();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * Leaves the focused field, then runs every registered handler at once, each within its bound, as an end
 * the back end asks about does; "cancel" when the user can be asked and a handler keeps the window. The
 * page's own ✕ comes this way.
 */
export async function saveBeforeExit(info: SaveBeforeExit): Promise<void | "cancel"> {
  await leaveFocusedField();
  return runHandlers(info);
}

// Every handler starts before this returns: a page being unloaded sends only what starts at once.
async function runHandlers(info: SaveBeforeExit): Promise<void | "cancel"> {
  const outcomes = await Promise.all(Array.from(handlers, ({ handler }) => bounded(handler, info)));
  return info.canAsk && outcomes.includes("cancel") ? "cancel" : undefined;
}
