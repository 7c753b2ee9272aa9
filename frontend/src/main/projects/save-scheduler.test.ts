import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SAVE_DEBOUNCE_MS, SaveScheduler } from "./save-scheduler";
import { IDLE_FALLBACK_MS } from "./idle";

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

  it("three quick changes become one save of the newest state, after the delay and the idle wait", async () => {
    const { writes, save } = controlledSaves();
    const scheduler = new SaveScheduler<string>({ save });
    scheduler.change("p1", "a");
    await vi.advanceTimersByTimeAsync(100);
    scheduler.change("p1", "b");
    await vi.advanceTimersByTimeAsync(100);
    scheduler.change("p1", "c");
    await vi.advanceTimersByTimeAsync(SAVE_DEBOUNCE_MS + IDLE_FALLBACK_MS - 1);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(writes.map((w) => w.state)).toEqual(["c"]);
    writes[0].resolve();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("uses the browser's idle callback with its 1,200 ms time-out when there is one", async () => {
    const idle = vi.fn((cb: () => void, options: { timeout: number }) => setTimeout(cb, options.timeout));
    vi.stubGlobal("requestIdleCallback", idle);
    try {
      const { save } = controlledSaves();
      const scheduler = new SaveScheduler<string>({ save });
      scheduler.change("p1", "a");
      await vi.advanceTimersByTimeAsync(SAVE_DEBOUNCE_MS);
      expect(idle).toHaveBeenCalledWith(expect.any(Function), { timeout: 1_200 });
      await vi.advanceTimersByTimeAsync(1_199);
      expect(save).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(save).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("a change during a save is written exactly once more, after it, with the newest state", async () => {
    const { writes, save } = controlledSaves();
    const scheduler = new SaveScheduler<string>({ save });
    scheduler.change("p1", "first");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes.map((w) => w.state)).toEqual(["first"]);

    // Two changes while the first write is still in flight; their delay ends before it does.
    scheduler.change("p1", "second");
    scheduler.change("p1", "third");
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
    scheduler.change("p1", "first");
    await vi.advanceTimersByTimeAsync(1_000);
    scheduler.change("p1", "second");
    writes[0].resolve();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(writes.map((w) => w.state)).toEqual(["first", "second"]);
  });

  it("projects are saved independently; a failed save is reported and does not block the next", async () => {
    const { writes, save } = controlledSaves();
    const onError = vi.fn();
    const scheduler = new SaveScheduler<string>({ save, onError });
    scheduler.change("p1", "a1");
    scheduler.change("p2", "b1");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes.map((w) => `${w.projectId}:${w.state}`)).toEqual(["p1:a1", "p2:b1"]);
    writes[0].reject("disk full");
    writes[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(onError).toHaveBeenCalledWith("p1", "disk full");
    scheduler.change("p1", "a2");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(writes.map((w) => w.state)).toEqual(["a1", "b1", "a2"]);
  });

  it("saveNow writes at once, after a write in flight, and cancels the pending delay", async () => {
    const { writes, save } = controlledSaves();
    const scheduler = new SaveScheduler<string>({ save });
    const created = scheduler.saveNow("p1", "created");
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((w) => w.state)).toEqual(["created"]);
    writes[0].resolve();
    await created;

    scheduler.change("p1", "edited");
    await vi.advanceTimersByTimeAsync(1_000);
    scheduler.change("p1", "edited again");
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
