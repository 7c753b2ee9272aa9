import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { installFakeFramework, type FakeFramework } from "./fake-framework";
import { HANDLER_BOUND_MS, onSaveBeforeExit, saveBeforeExit } from "./save-before-exit";

const EVENT = "tarnis://save-before-exit";

// The page listens once for its whole life: one framework for the file.
let framework: FakeFramework;
const stops: Array<() => void> = [];
// A page of browser mode: its tab's events reach the window and the document.
const page = { document: Object.assign(new EventTarget(), { visibilityState: "visible" }) };
beforeAll(() => {
  framework = installFakeFramework(() => null);
  const tab = new EventTarget();
  Object.assign(window, {
    __TARNIS_METADATA__: { browserMode: true },
    addEventListener: tab.addEventListener.bind(tab),
    dispatchEvent: tab.dispatchEvent.bind(tab),
  });
  (globalThis as { document?: unknown }).document = page.document;
});
afterEach(() => {
  stops.splice(0).forEach((stop) => stop());
  framework.calls.length = 0;
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const register = (handler: Parameters<typeof onSaveBeforeExit>[0]) => stops.push(onSaveBeforeExit(handler));
const answers = () => framework.calls.filter(([cmd]) => cmd === "plugin:app|saved_for_exit").map(([, args]) => args);

async function answered(count = 1) {
  await vi.waitFor(() => expect(answers()).toHaveLength(count), { timeout: 5000 });
  return answers();
}

describe("saving before the program ends", () => {
  it("runs every registered handler at once and answers the round once all have written", async () => {
    const written: string[] = [];
    let finishSlow: () => void = () => undefined;
    register(() => new Promise<void>((done) => (finishSlow = () => (written.push("slow"), done()))));
    register(async () => void written.push("quick"));
    const stopped = onSaveBeforeExit(async () => void written.push("stopped"));
    stopped();
    expect(framework.listenerCount(EVENT)).toBe(1);

    framework.emit(EVENT, { round: 7, canAsk: false });
    await vi.waitFor(() => expect(written).toEqual(["quick"]));
    expect(answers()).toEqual([]);
    finishSlow();
    expect(await answered()).toEqual([{ round: 7, cancel: false }]);
    expect(written).toEqual(["quick", "slow"]);
  });

  it.each([
    [true, ["cancel", undefined], true],
    [false, ["cancel", undefined], false],
    [true, [undefined, undefined], false],
  ] as const)("with canAsk %s and outcomes %j the page keeps its window: %s", async (canAsk, outcomes, cancel) => {
    for (const outcome of outcomes) register(async () => outcome);
    framework.emit(EVENT, { round: 3, canAsk });
    expect(await answered()).toEqual([{ round: 3, cancel }]);
    expect(await saveBeforeExit({ canAsk })).toBe(cancel ? "cancel" : undefined);
  });

  it.each([
    ["INPUT", false, true],
    ["DIV", true, true],
    ["BUTTON", false, false],
  ])("a focused %s (editable: %s) is left before any handler writes: %s", async (tagName, isContentEditable, left) => {
    // A field that keeps its words when it is left: they reach the page's state on blur.
    let state = "fer";
    const field = { tagName, isContentEditable, blur: () => setTimeout(() => (state = "ferry12"), 0) };
    vi.stubGlobal("document", { activeElement: field });
    let written = "";
    register(async () => void (written = state));
    framework.emit(EVENT, { round: 5, canAsk: false });
    expect(await answered()).toEqual([{ round: 5, cancel: false }]);
    expect(written).toBe(left ? "ferry12" : "fer");
  });

  it("answers within its bound though a handler never settles and another fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.useFakeTimers();
    const written: string[] = [];
    register(() => new Promise(() => undefined));
    register(async () => {
      throw new Error("disk full");
    });
    register(async () => void written.push("done"));
    framework.emit(EVENT, { round: 1, canAsk: true });
    await vi.advanceTimersByTimeAsync(HANDLER_BOUND_MS - 1);
    expect(answers()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(answers()).toEqual([{ round: 1, cancel: false }]);
    expect(written).toEqual(["done"]);
  });

  it("in browser mode runs the handlers unasked as the tab is hidden, and again as it is unloaded", async () => {
    const asked: boolean[] = [];
    register(async ({ canAsk }) => void asked.push(canAsk));
    const hide = () => {
      page.document.visibilityState = "hidden";
      page.document.dispatchEvent(new Event("visibilitychange"));
    };
    hide();
    window.dispatchEvent(new Event("pagehide"));
    // The unload's own hiding comes after: written already.
    hide();
    // Back from the browser's cache, then hidden again.
    window.dispatchEvent(new Event("pageshow"));
    hide();
    await vi.waitFor(() => expect(asked).toEqual([false, false, false]));
    expect(answers()).toEqual([]);
  });
});
