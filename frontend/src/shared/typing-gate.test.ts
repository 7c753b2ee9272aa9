import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QUIET_MS, TypingGate } from "./typing-gate";

const FRAME_MS = 16;

describe("a click while keys keep coming", () => {
  let gate: TypingGate;
  beforeEach(() => {
    vi.useFakeTimers();
    gate = new TypingGate({
      now: () => Date.now(),
      frame: () => new Promise((resolve) => setTimeout(resolve, FRAME_MS)),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    });
  });
  afterEach(() => vi.useRealTimers());

  it("happens once, only after the keys typed ahead of it have all come", async () => {
    const clicks: number[] = [];
    gate.typed();
    expect(gate.typing()).toBe(true);
    const button = {};
    expect(gate.hold(button, () => clicks.push(Date.now()))).toBe(true);
    // The same button pressed again while it waits is the same click.
    expect(gate.hold(button, () => clicks.push(-1))).toBe(false);
    // Keys still arriving, each later than a drawn frame: the click keeps waiting.
    let last = Date.now();
    for (let key = 0; key < 20; key++) {
      await vi.advanceTimersByTimeAsync(QUIET_MS - 1);
      gate.typed();
      last = Date.now();
    }
    expect(clicks).toEqual([]);
    await vi.advanceTimersByTimeAsync(QUIET_MS + 2 * FRAME_MS);
    expect(clicks).toHaveLength(1);
    expect(clicks[0] - last).toBeGreaterThanOrEqual(QUIET_MS);
    // Released: a later click of the same button is a click of its own.
    expect(gate.hold(button, () => clicks.push(Date.now()))).toBe(true);
  });

  it("waits for drawn frames too, when keys came longer ago than the quiet time", async () => {
    gate.typed();
    await vi.advanceTimersByTimeAsync(QUIET_MS);
    expect(gate.typing()).toBe(false);
    let done = false;
    void gate.settled().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    expect(done).toBe(true);
  });
});
