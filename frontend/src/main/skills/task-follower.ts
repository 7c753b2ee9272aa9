// Following one skill task: its status is polled every 4 s, or every 30 s while the relay pushes changes
// (each push asks at once). Rate limiting backs off 8, 16, 32 and 60 s; the fifth limited reply in a row
// gives up. A finished task ends the polling and reloads the task list; a task waiting for the user's
// decision ends it until the user answers.

import { errorText } from "../../api/page-api";
import { payloadOf } from "../account/relay-replies";

export const POLL_MS = 4_000;
export const POLL_WITH_PUSH_MS = 30_000;
export const RATE_LIMIT_BACKOFF_MS = [8_000, 16_000, 32_000, 60_000];
export const FINISHED = ["done", "failed", "cancelled"];
export const WAITING = "waiting";
export const RATE_LIMITED = "请求过于频繁（限流），已停止自动刷新";

export interface SkillTask {
  taskId: string;
  status: string;
  progress: number;
  [field: string]: unknown;
}

export type FollowEnd =
  | { kind: "finished"; task: SkillTask }
  | { kind: "waiting"; task: SkillTask }
  | { kind: "rateLimited"; message: string }
  | { kind: "error"; message: string };

export interface FollowerDeps {
  status: (taskId: string) => Promise<unknown>;
  reloadTasks: () => Promise<void>;
  onTask: (task: SkillTask) => void;
  onEnd: (end: FollowEnd) => void;
}

export function isRateLimited(message: string): boolean {
  return /429|rate limit|限流/i.test(message);
}

/** A task as the relay reports it; the followed id is kept when the reply does not repeat it. */
export function readTask(reply: unknown, taskId: string): SkillTask {
  const data = payloadOf(reply);
  const progress = Number(data.progress);
  return {
    ...data,
    taskId: String(data.task_id ?? data.taskId ?? data.id ?? taskId),
    status: typeof data.status === "string" ? data.status : "unknown",
    progress: Number.isFinite(progress) ? progress : 0,
  };
}

export class SkillTaskFollower {
  private taskId: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private inFlight = false;
  private again = false;
  private limited = 0;
  private push = false;

  constructor(private readonly deps: FollowerDeps) {}

  get following(): string | null {
    return this.taskId;
  }

  /** Follows `taskId` (and stops following any other); the first poll is at once. */
  follow(taskId: string): void {
    this.stop();
    this.taskId = taskId;
    void this.poll();
  }

  /** A push arrived: ask now instead of waiting out the interval. */
  refreshNow(): void {
    if (this.taskId && this.limited === 0) void this.poll();
  }

  /** Push on or off changes the interval; a waiting poll is rescheduled with the new one. */
  setPush(on: boolean): void {
    if (this.push === on) return;
    this.push = on;
    if (this.timer && this.limited === 0) this.schedule(this.interval());
  }

  stop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.taskId = null;
    this.limited = 0;
    this.again = false;
  }

  private interval(): number {
    return this.push ? POLL_WITH_PUSH_MS : POLL_MS;
  }

  private schedule(ms: number): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.poll();
    }, ms);
  }

  private end(end: FollowEnd): void {
    this.stop();
    this.deps.onEnd(end);
  }

  private async poll(): Promise<void> {
    const taskId = this.taskId;
    if (!taskId) return;
    if (this.inFlight) {
      this.again = true;
      return;
    }
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.inFlight = true;
    let reply: unknown;
    let failure: string | null = null;
    try {
      reply = await this.deps.status(taskId);
    } catch (error) {
      failure = errorText(error);
    } finally {
      this.inFlight = false;
    }
    if (this.taskId !== taskId) return;
    if (failure !== null) {
      if (!isRateLimited(failure)) return this.end({ kind: "error", message: failure });
      this.limited += 1;
      if (this.limited > RATE_LIMIT_BACKOFF_MS.length) return this.end({ kind: "rateLimited", message: RATE_LIMITED });
      this.again = false;
      return this.schedule(RATE_LIMIT_BACKOFF_MS[this.limited - 1]);
    }
    this.limited = 0;
    const task = readTask(reply, taskId);
    this.deps.onTask(task);
    if (FINISHED.includes(task.status)) {
      this.end({ kind: "finished", task });
      await this.deps.reloadTasks().catch((error) => console.warn("skill_mytasks failed:", errorText(error)));
      return;
    }
    if (task.status === WAITING) return this.end({ kind: "waiting", task });
    if (this.again) {
      this.again = false;
      return void this.poll();
    }
    this.schedule(this.interval());
  }
}
