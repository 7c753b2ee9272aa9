// Waiting for a ComfyUI mirror task: a status request every 30 s for at most an hour. Success ends the
// wait; a failed, orphaned, cancelled, interrupted or unknown task ends it with an error; a task may stay
// "cancelling" for at most 5 minutes. Six failed requests in a row give up; a rate-limited one only waits
// longer and does not count.

import { errorText } from "../../api/page-api";
import { payloadOf } from "../account/relay-replies";
import { isRateLimited } from "../skills/task-follower";

export const COMFY_MIRROR_POLL_INTERVAL_MS = 30_000;
export const COMFY_MIRROR_MAX_POLL_TIME_MS = 3_600_000;
export const COMFY_MIRROR_MAX_CANCELLING_DWELL_MS = 300_000;
export const COMFY_MIRROR_MAX_CONSECUTIVE_FAILURES = 6;
/** After a rate-limited request the next one waits this much longer. */
export const RATE_LIMITED_EXTRA_WAIT_MS = 30_000;

const SUCCEEDED = ["success", "succeeded"];
const ENDED_BADLY = ["error", "failed", "orphan", "cancelled", "interrupted", "unknown"];

export type MirrorStatus = Record<string, unknown> & { state: string };

export function readMirrorStatus(reply: unknown): MirrorStatus {
  const data = payloadOf(reply);
  const state = data.state ?? data.status;
  return { ...data, state: typeof state === "string" ? state.toLowerCase() : "" };
}

export interface MirrorWaitDeps {
  status: (taskId: string) => Promise<unknown>;
  onStatus?: (status: MirrorStatus) => void;
  /** Asked before every wait; true ends the wait quietly with null. */
  abandoned?: () => boolean;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The final status of a successful task; throws for any other ending. */
export async function waitForMirrorTask(taskId: string, deps: MirrorWaitDeps): Promise<MirrorStatus | null> {
  const start = Date.now();
  let failures = 0;
  let lastFailure = "";
  let cancellingSince: number | null = null;
  let wait = COMFY_MIRROR_POLL_INTERVAL_MS;
  for (;;) {
    if (Date.now() - start + wait > COMFY_MIRROR_MAX_POLL_TIME_MS) {
      throw new Error(`ComfyUI 任务 ${taskId} 超过 ${COMFY_MIRROR_MAX_POLL_TIME_MS / 60_000} 分钟仍未完成`);
    }
    if (deps.abandoned?.()) return null;
    await sleep(wait);
    if (deps.abandoned?.()) return null;
    wait = COMFY_MIRROR_POLL_INTERVAL_MS;
    let status: MirrorStatus;
    try {
      status = readMirrorStatus(await deps.status(taskId));
    } catch (error) {
      lastFailure = errorText(error);
      if (isRateLimited(lastFailure)) {
        wait += RATE_LIMITED_EXTRA_WAIT_MS;
        continue;
      }
      failures += 1;
      if (failures >= COMFY_MIRROR_MAX_CONSECUTIVE_FAILURES) {
        throw new Error(`ComfyUI 任务状态连续 ${failures} 次查询失败：${lastFailure}`);
      }
      continue;
    }
    failures = 0;
    deps.onStatus?.(status);
    if (SUCCEEDED.includes(status.state)) return status;
    if (ENDED_BADLY.includes(status.state)) {
      const why = typeof status.error === "string" && status.error ? `：${status.error}` : "";
      throw new Error(`ComfyUI 任务 ${taskId} 结束于 ${status.state}${why}`);
    }
    if (status.state === "cancelling") {
      cancellingSince ??= Date.now();
      if (Date.now() - cancellingSince > COMFY_MIRROR_MAX_CANCELLING_DWELL_MS) {
        throw new Error(`ComfyUI 任务 ${taskId} 取消超过 ${COMFY_MIRROR_MAX_CANCELLING_DWELL_MS / 60_000} 分钟仍未结束`);
      }
    } else {
      cancellingSince = null;
    }
  }
}

/** The files a finished task produced, as the download command names them. */
export function mirrorOutputs(status: Record<string, unknown>): Array<{ filename: string; subfolder: string }> {
  const list = [status.outputs, status.files, status.images].find(Array.isArray) as unknown[] | undefined;
  return (list ?? []).flatMap((item) => {
    if (typeof item === "string") return [{ filename: item, subfolder: "" }];
    const o = (item ?? {}) as Record<string, unknown>;
    return typeof o.filename === "string"
      ? [{ filename: o.filename, subfolder: typeof o.subfolder === "string" ? o.subfolder : "" }]
      : [];
  });
}
