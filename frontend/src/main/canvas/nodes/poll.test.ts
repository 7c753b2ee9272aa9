import { describe, expect, it } from "vitest";
import { PollError, pollUntilDone, taskState, type PollOutcome } from "./poll";

function clockAndSleep() {
  let time = 0;
  const slept: number[] = [];
  return {
    slept,
    now: () => time,
    sleep: async (ms: number) => {
      slept.push(ms);
      time += ms;
    },
  };
}

describe("following a remote task", () => {
  it("asks one status at a time, pausing between, until it is done", async () => {
    const replies: PollOutcome<string>[] = [{ state: "pending" }, { state: "pending" }, { state: "done", value: "v.mp4" }];
    const timing = clockAndSleep();
    const value = await pollUntilDone(async () => replies.shift()!, { intervalMs: 3000, timeoutMs: 60_000, ...timing });
    expect(value).toBe("v.mp4");
    expect(timing.slept).toEqual([3000, 3000]);
  });

  it("ends with the task's failure, at the time limit, or when cancelled", async () => {
    const failed = pollUntilDone(async () => ({ state: "failed", message: "content rejected" }) as const, {
      intervalMs: 10,
      timeoutMs: 100,
      ...clockAndSleep(),
    });
    await expect(failed).rejects.toThrow(new PollError("content rejected"));

    const timing = clockAndSleep();
    const late = pollUntilDone(async () => ({ state: "pending" }) as const, { intervalMs: 40, timeoutMs: 100, ...timing });
    await expect(late).rejects.toThrow("no result after 0 s");
    expect(timing.slept).toEqual([40, 40]);

    let calls = 0;
    const cancelled = pollUntilDone(
      async () => {
        calls++;
        return { state: "pending" } as const;
      },
      { intervalMs: 1, timeoutMs: 1000, ...clockAndSleep(), cancelled: () => calls >= 2 },
    );
    await expect(cancelled).rejects.toThrow("cancelled");
    expect(calls).toBe(2);
  });

  it("reads status words in any case", () => {
    expect(["Succeeded", "success", "completed", "done"].map(taskState)).toEqual(["done", "done", "done", "done"]);
    expect(["FAILED", "error", "cancelled", "canceled"].map(taskState)).toEqual(["failed", "failed", "failed", "failed"]);
    expect(["running", "queued", "", undefined, 3].map(taskState)).toEqual(["pending", "pending", "pending", "pending", "pending"]);
  });
});
