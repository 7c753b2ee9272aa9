import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ON_TIME_MS, SAVE_DEBOUNCE_MS, SaveScheduler } from "./save-scheduler";
import { IDLE_FALLBACK_MS, IDLE_TIMEOUT_MS } from "./idle";

// A save whose completion the test controls.
function controlledSaves() {
  const writes: Array<{ projectId: string; state: string; resolve: () => void; reject: (e: unknown) => void }> = [];
  const save = vi.fn(
    (projectId: string, state: string) =>
      new Promise<void>((resolve, reject) => writes.push({ projectId, state, resolve, reject })),
  );
  return { writes, save };
}

describe("project save scheduler", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("three quick changes become one save of the newest state, at once when the delay ends on time", async () => {
    const { writes, save } = controlledSaves();
    const scheduler = new SaveScheduler<string>({ save });
    scheduler.change("p1", () => "a");
    await vi.advanceTimersByTimeAsync(100);
    scheduler.change("p1", () => "b");
    await vi.advanceTimersByTimeAsync(100);
    scheduler.change("p1", () => "c");
    await vi.advanceTimersByTimeAsync(SAVE_DEBOUNCE_MS - 1);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(writes.map((w) => w.state)).toEqual(["c"]);
    writes[0].resolve();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the browser's idle callback, with its time-out", true, IDLE_TIMEOUT_MS],
    ["a fallback wait where there are no idle callbacks", false, IDLE_FALLBACK_MS],
  ])("a delay whose timer runs late (a busy page) waits for %s", async (_name, hasIdleCallbacks, wait) => {
    const idle = vi.fn((cb: () => void, options: { timeout: number }) => setTimeout(cb, options.timeout));
    if (hasIdleCallbacks) vi.stubGlobal("requestIdleCallback", idle);
    try {
      const { save } = controlledSaves();
      const scheduler = new SaveScheduler<string>({ save });
      scheduler.change("p1", () => "a");
      // The page is held past the delay: the timer runs later than it was due.
      vi.setSystemTime(Date.now() + ON_TIME_MS + 1);
      await vi.advanceTimersByTimeAsync(SAVE_DEBOUNCE_MS);
      if (hasIdleCallbacks) expect(idle).toHaveBeenCalledWith(expect.any(Function), { timeout: IDLE_TIMEOUT_MS });
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(save).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(save).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("builds the record once, when it is written, and reports a record that cannot be built", async () => {
    const { writes, save } = controlledSaves();
    const onError = vi.fn();
    const scheduler = new SaveScheduler<string>({ save, onError });
    const builds: string[] = [];
    const build = (state: string) => () => (builds.push(state), state);
    scheduler.change("p1", build("a"));
    scheduler.change("p1", build("b"));
    expect(builds).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(builds).toEqual(["b"]);
    expect(writes.map((w) => w.state)).toEqual(["b"]);
    writes[0].resolve();

    scheduler.change("p1", () => {
      throw new Error("cyclic");
    });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(onError).toHaveBeenCalledWith("p1", new Error("cyclic"));
    // The scheduler goes on: the next change is written.
    scheduler.change("p1", () => "c");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes.map((w) => w.state)).toEqual(["b", "c"]);
  });

  it("a change during a save is written exactly once more, after it, with the newest state", async () => {
    const { writes, save } = controlledSaves();
    const scheduler = new SaveScheduler<string>({ save });
    scheduler.change("p1", () => "first");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes.map((w) => w.state)).toEqual(["first"]);

    // Two changes while the first write is still in flight; their delay ends before it does.
    scheduler.change("p1", () => "second");
    scheduler.change("p1", () => "third");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes).toHaveLength(1);
    expect(scheduler.isWriting("p1")).toBe(true);

    writes[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((w) => w.state)).toEqual(["first", "third"]);
    writes[1].resolve();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(writes).toHaveLength(2);
  });

  it("a change during a save whose delay ends after the save is also written once", async () => {
    const { writes, save } = controlledSaves();
    const scheduler = new SaveScheduler<string>({ save });
    scheduler.change("p1", () => "first");
    await vi.advanceTimersByTimeAsync(1_000);
    scheduler.change("p1", () => "second");
    writes[0].resolve();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(writes.map((w) => w.state)).toEqual(["first", "second"]);
  });

  it("projects are saved independently; a failed save is reported and does not block the next", async () => {
    const { writes, save } = controlledSaves();
    const onError = vi.fn();
    const onSaved = vi.fn();
    const scheduler = new SaveScheduler<string>({ save, onError, onSaved });
    scheduler.change("p1", () => "a1");
    scheduler.change("p2", () => "b1");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes.map((w) => `${w.projectId}:${w.state}`)).toEqual(["p1:a1", "p2:b1"]);
    writes[0].reject("disk full");
    writes[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(onError).toHaveBeenCalledWith("p1", "disk full");
    expect(onSaved.mock.calls).toEqual([["p2"]]);
    scheduler.change("p1", () => "a2");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes.map((w) => w.state)).toEqual(["a1", "b1", "a2"]);
    writes[2].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(onSaved.mock.calls).toEqual([["p2"], ["p1"]]);
    expect(onError).toHaveBeenCalledTimes(1);
  });

  it("saveNow writes at once, after a write in flight, and cancels the pending delay", async () => {
    const { writes, save } = controlledSaves();
    const scheduler = new SaveScheduler<string>({ save });
    const created = scheduler.saveNow("p1", "created");
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((w) => w.state)).toEqual(["created"]);
    writes[0].resolve();
    await created;

    scheduler.change("p1", () => "edited");
    await vi.advanceTimersByTimeAsync(1_000);
    scheduler.change("p1", () => "edited again");
    const closed = scheduler.saveNow("p1", "closing");
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toHaveLength(2); // waits for "edited"
    writes[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((w) => w.state)).toEqual(["created", "edited", "closing"]);
    writes[2].resolve();
    await closed;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(writes).toHaveLength(3);
  });
});
