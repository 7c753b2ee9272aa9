import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EXIT_AFTER_NOTICE_MS, HEARTBEAT_INTERVAL_MS, startHeartbeat, type HeartbeatOutcome } from "./heartbeat";

function setup(replies: Array<unknown | Error>) {
  const calls: string[] = [];
  const invoke = vi.fn(async (cmd: string) => {
    calls.push(cmd);
    if (cmd !== "check_heartbeat") return null;
    const reply = replies.length > 1 ? replies.shift() : replies[0];
    if (reply instanceof Error) throw reply;
    return reply;
  });
  const notices: HeartbeatOutcome[] = [];
  const signOut = vi.fn();
  const stop = startHeartbeat({ invoke, notify: (o) => notices.push(o), signOut });
  const beats = () => calls.filter((c) => c === "check_heartbeat").length;
  const exits = () => calls.filter((c) => c === "exit_app").length;
  return { stop, notices, signOut, beats, exits };
}

describe("heartbeat", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("beats at once and then every minute while the status is ordinary or the call fails", async () => {
    const h = setup([{ status: "ok" }, new Error("network"), { status: "something-else" }, { status: "ok" }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.beats()).toBe(1);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS * 3);
    expect(h.beats()).toBe(4);
    expect(h.notices).toEqual([]);
    expect(h.signOut).not.toHaveBeenCalled();
    h.stop();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS * 3);
    expect(h.beats()).toBe(4);
  });

  it("an expired session signs out, stops the timer and never exits", async () => {
    const h = setup([{ status: "ok" }, { status: "expired" }]);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS);
    expect(h.notices).toEqual(["expired"]);
    expect(h.signOut).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS * 5);
    expect(h.beats()).toBe(2);
    expect(h.exits()).toBe(0);
  });

  it.each(["kicked", "banned"] as const)("%s shows its notice, stops and exits 3,000 ms later", async (status) => {
    const h = setup([{ status }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.notices).toEqual([status]);
    expect(h.signOut).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(EXIT_AFTER_NOTICE_MS - 1);
    expect(h.exits()).toBe(0);
    // Leaving the signed-in view must not cancel the announced exit.
    h.stop();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.exits()).toBe(1);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL_MS * 2);
    expect(h.beats()).toBe(1);
  });
});
