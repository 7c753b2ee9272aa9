import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readinessRetryDelay, startReadinessSignal } from "./readiness";

describe("readiness signal", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("waits a frame, then retries failures after min(500, 80 × n) ms until one succeeds", async () => {
    const attemptTimes: number[] = [];
    let failuresLeft = 9;
    const invoke = vi.fn(async () => {
      attemptTimes.push(Date.now());
      if (failuresLeft-- > 0) throw new Error("not yet");
      return null;
    });
    const warn = vi.fn();
    let frame: (() => void) | undefined;
    const start = Date.now();
    startReadinessSignal({ invoke, nextFrame: (cb) => (frame = cb), warn });

    expect(invoke).not.toHaveBeenCalled();
    frame!();
    await vi.runAllTimersAsync();

    const gaps = attemptTimes.map((t, i) => t - (i === 0 ? start : attemptTimes[i - 1]));
    expect(gaps).toEqual([0, 80, 160, 240, 320, 400, 480, 500, 500, 500]);
    expect(invoke).toHaveBeenCalledTimes(10);
    expect(invoke).toHaveBeenCalledWith("frontend_ready");
    // Warned on the first failure and the ninth does not warn; the tenth attempt succeeded.
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("warns on the first failure and on every tenth", async () => {
    const invoke = vi.fn(async () => Promise.reject(new Error("down")));
    const warn = vi.fn();
    const stop = startReadinessSignal({ invoke, nextFrame: (cb) => cb(), warn });
    await vi.advanceTimersByTimeAsync(80 + 160 + 240 + 320 + 400 + 480 + 500 * 14);
    expect(invoke).toHaveBeenCalledTimes(21);
    const warnedAttempts = warn.mock.calls.map((_, i) => i);
    expect(warnedAttempts).toHaveLength(3); // attempts 1, 10, 20
    expect(warn.mock.calls[0][0]).toBe("failed to notify frontend readiness");
    stop();
  });

  it("stops retrying when the view unmounts", async () => {
    const invoke = vi.fn(async () => Promise.reject(new Error("down")));
    const stop = startReadinessSignal({ invoke, nextFrame: (cb) => cb(), warn: () => undefined });
    await vi.advanceTimersByTimeAsync(0);
    stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it("delay table", () => {
    expect([1, 2, 6, 7, 100].map(readinessRetryDelay)).toEqual([80, 160, 480, 500, 500]);
  });
});
