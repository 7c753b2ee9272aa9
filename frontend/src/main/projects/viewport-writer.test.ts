import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { VIEWPORT_DEBOUNCE_MS, ViewportWriter, roundViewport, viewportMoved } from "./viewport-writer";

describe("viewport writer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes 280 ms after the last move, rounded to two decimals", async () => {
    const write = vi.fn(async () => undefined);
    const writer = new ViewportWriter({ write });
    writer.setBaseline("p1", { x: 0, y: 0, zoom: 1 });
    writer.move("p1", { x: 10.123, y: 5, zoom: 1 });
    await vi.advanceTimersByTimeAsync(200);
    writer.move("p1", { x: 20.456, y: -3.333333, zoom: 1.23456 });
    await vi.advanceTimersByTimeAsync(VIEWPORT_DEBOUNCE_MS - 1);
    expect(write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(write).toHaveBeenCalledTimes(1);
    expect(write).toHaveBeenCalledWith("p1", JSON.stringify({ x: 20.46, y: -3.33, zoom: 1.23 }));
  });

  it("skips moves of 0.001 or less since the last write", async () => {
    const write = vi.fn(async () => undefined);
    const writer = new ViewportWriter({ write });
    writer.setBaseline("p1", { x: 1, y: 2, zoom: 1 });
    writer.move("p1", { x: 1.001, y: 1.999, zoom: 1.0005 });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(write).not.toHaveBeenCalled();
    writer.move("p1", { x: 1.0011, y: 2, zoom: 1 });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(write).toHaveBeenCalledTimes(1);
  });

  it("keeps one write in flight per project and then writes the newest view", async () => {
    const resolvers: Array<() => void> = [];
    const write = vi.fn(() => new Promise<void>((resolve) => resolvers.push(resolve)));
    const writer = new ViewportWriter({ write });
    writer.move("p1", { x: 1, y: 1, zoom: 1 });
    await vi.advanceTimersByTimeAsync(VIEWPORT_DEBOUNCE_MS);
    writer.move("p1", { x: 2, y: 2, zoom: 1 });
    await vi.advanceTimersByTimeAsync(VIEWPORT_DEBOUNCE_MS);
    writer.move("p1", { x: 3, y: 3, zoom: 1 });
    await vi.advanceTimersByTimeAsync(VIEWPORT_DEBOUNCE_MS);
    expect(write).toHaveBeenCalledTimes(1);
    resolvers[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(write).toHaveBeenCalledTimes(2);
    expect(write).toHaveBeenLastCalledWith("p1", JSON.stringify({ x: 3, y: 3, zoom: 1 }));
  });

  it("writes a waiting view at once when asked, after the write in flight", async () => {
    const resolvers: Array<() => void> = [];
    const write = vi.fn(() => new Promise<void>((resolve) => resolvers.push(resolve)));
    const writer = new ViewportWriter({ write });
    writer.move("p1", { x: 1, y: 1, zoom: 1 });
    await vi.advanceTimersByTimeAsync(VIEWPORT_DEBOUNCE_MS);
    writer.move("p1", { x: 2, y: 2, zoom: 1 });
    let written = false;
    void writer.writeNow("p1").then(() => (written = true));
    resolvers[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(write).toHaveBeenLastCalledWith("p1", JSON.stringify({ x: 2, y: 2, zoom: 1 }));
    expect(written).toBe(false);
    resolvers[1]();
    await vi.advanceTimersByTimeAsync(0);
    expect(written).toBe(true);
    expect(write).toHaveBeenCalledTimes(2);
  });

  it("rule table", () => {
    expect(roundViewport({ x: 1.005, y: -0.004, zoom: 0.999 })).toEqual({ x: 1, y: -0, zoom: 1 });
    expect(viewportMoved(undefined, { x: 0, y: 0, zoom: 1 })).toBe(true);
    expect(viewportMoved({ x: 0, y: 0, zoom: 1 }, { x: 0, y: 0, zoom: 1.002 })).toBe(true);
    expect(viewportMoved({ x: 0, y: 0, zoom: 1 }, { x: -0.001, y: 0.001, zoom: 1 })).toBe(false);
  });
});
