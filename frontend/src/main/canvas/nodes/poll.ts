// Following a remote task (a video, a piece of background music) until it ends: one status call at a
// time, a pause between calls, a time limit, and a way to stop when the node goes away.

export type PollOutcome<T> = { state: "done"; value: T } | { state: "failed"; message: string } | { state: "pending" };

export interface PollOptions {
  intervalMs: number;
  timeoutMs: number;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
  /** Asked before every call; true ends the wait with "cancelled". */
  cancelled?: () => boolean;
  onPending?: (attempt: number) => void;
}

export class PollError extends Error {}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Calls `check` until it reports done or failed; throws a `PollError` on failure, time-out or cancel. */
export async function pollUntilDone<T>(check: () => Promise<PollOutcome<T>>, options: PollOptions): Promise<T> {
  const sleep = options.sleep ?? defaultSleep;
  const now = options.now ?? Date.now;
  const deadline = now() + options.timeoutMs;
  for (let attempt = 1; ; attempt++) {
    if (options.cancelled?.()) throw new PollError("cancelled");
    const outcome = await check();
    if (outcome.state === "done") return outcome.value;
    if (outcome.state === "failed") throw new PollError(outcome.message);
    options.onPending?.(attempt);
    if (now() + options.intervalMs > deadline) throw new PollError(`no result after ${Math.round(options.timeoutMs / 1000)} s`);
    await sleep(options.intervalMs);
  }
}

const DONE = new Set(["succeeded", "success", "completed", "complete", "done", "finished"]);
const FAILED = new Set(["failed", "failure", "error", "cancelled", "canceled", "expired"]);

/** Reads a task's state from its status text: done, failed, or still running (anything else). */
export function taskState(status: unknown): "done" | "failed" | "pending" {
  const word = typeof status === "string" ? status.trim().toLowerCase() : "";
  if (DONE.has(word)) return "done";
  if (FAILED.has(word)) return "failed";
  return "pending";
}
