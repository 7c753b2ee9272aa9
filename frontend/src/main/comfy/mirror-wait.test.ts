import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mirrorOutputs, waitForMirrorTask } from "./mirror-wait";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Status replies scripted one by one (a string rejects; the last one repeats), with the time of each request.
function run(answers: Array<string | Record<string, unknown>>) {
  const times: number[] = [];
  const start = Date.now();
  const outcome = waitForMirrorTask("t1", {
    status: async () => {
      times.push(Date.now() - start);
      const answer = answers.length > 1 ? answers.shift()! : answers[0];
      if (typeof answer === "string") throw answer;
      return answer;
    },
  }).then(
    (value) => ({ value }),
    (error: Error) => ({ error: error.message }),
  );
  return { times, outcome };
}

describe("waiting for a mirror task", () => {
  it("asks every 30 s and ends on success, read from data", async () => {
    const { times, outcome } = run([{ data: { state: "queued" } }, { data: { state: "running" } }, { data: { state: "SUCCEEDED", outputs: [{ filename: "a.png" }] } }]);
    await vi.advanceTimersByTimeAsync(200_000);
    expect(times).toEqual([30_000, 60_000, 90_000]);
    expect(await outcome).toEqual({ value: expect.objectContaining({ state: "succeeded" }) });
  });

  it.each(["error", "failed", "orphan", "cancelled", "interrupted", "unknown"])("ends with an error at %s", async (state) => {
    const { outcome } = run([{ state, error: "boom" }]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await outcome).toEqual({ error: expect.stringContaining(state) });
  });

  it("gives up after an hour", async () => {
    const { times, outcome } = run([{ state: "running" }]);
    await vi.advanceTimersByTimeAsync(3_700_000);
    expect(times).toHaveLength(120);
    expect(times.at(-1)).toBe(3_600_000);
    expect(await outcome).toEqual({ error: expect.stringContaining("60 分钟") });
  });

  it("lets a task cancel for at most 5 minutes", async () => {
    const { times, outcome } = run([{ state: "running" }, { state: "cancelling" }]);
    await vi.advanceTimersByTimeAsync(1_000_000);
    // Cancelling first seen at 60 s; the request at 390 s is more than 300 s later.
    expect(times.at(-1)).toBe(390_000);
    expect(await outcome).toEqual({ error: expect.stringContaining("取消") });
  });

  it("ends after six failures in a row; rate-limited requests wait longer and do not count", async () => {
    const { times, outcome } = run(["down", "down", "429 Too Many Requests", "down", "down", "down", "down"]);
    await vi.advanceTimersByTimeAsync(1_000_000);
    expect(times).toEqual([30_000, 60_000, 90_000, 150_000, 180_000, 210_000, 240_000]);
    expect(await outcome).toEqual({ error: expect.stringContaining("连续 6 次") });
  });

  it("counts failures only in a row", async () => {
    const { outcome } = run(["x", "x", "x", "x", "x", { state: "running" }, "x", "x", "x", "x", "x", { state: "success" }]);
    await vi.advanceTimersByTimeAsync(1_000_000);
    expect(await outcome).toEqual({ value: expect.objectContaining({ state: "success" }) });
  });

  it("names the produced files", () => {
    expect(mirrorOutputs({ outputs: [{ filename: "a.png", subfolder: "x" }, "b.png", { nope: 1 }] })).toEqual([
      { filename: "a.png", subfolder: "x" },
      { filename: "b.png", subfolder: "" },
    ]);
  });
});
