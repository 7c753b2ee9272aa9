// The relay's script-writing service, called by the page directly: a task is created, followed until it
// ends, and its result read. Every request carries the relay session as a bearer token.

import { payloadOf } from "../account/relay-replies";
import { PollError, pollUntilDone, taskState } from "../canvas/nodes/poll";

export const SCRIPT_SERVICE_PATH = "/api/relay/script";
export const SCRIPT_POLL_MS = 3_000;
export const SCRIPT_MAX_WAIT_MS = 15 * 60_000;

export interface ScriptService {
  /** The relay's base address. */
  base: string;
  sessionId: string;
  fetcher?: typeof fetch;
}

async function request(service: ScriptService, method: "GET" | "POST", path: string, body?: unknown): Promise<unknown> {
  if (!service.sessionId) throw new Error("请先登录账号再使用写作服务");
  const url = `${service.base.replace(/\/+$/, "")}${SCRIPT_SERVICE_PATH}${path}`;
  const response = await (service.fetcher ?? fetch)(url, {
    method,
    headers: {
      Authorization: `Bearer ${service.sessionId}`,
      ...(body === undefined ? {} : { "Content-Type": "application/json" }),
    },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`写作服务 HTTP ${response.status}${text ? `：${text.slice(0, 200)}` : ""}`);
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    throw new Error("写作服务的回复不是 JSON");
  }
}

const taskPath = (id: string) => `/api/tasks/${encodeURIComponent(id)}`;

export async function createScriptTask(service: ScriptService, task: Record<string, unknown>): Promise<string> {
  const data = payloadOf(await request(service, "POST", "/api/tasks", task));
  const id = data.id ?? data.task_id ?? data.taskId;
  if (typeof id !== "string" && typeof id !== "number") throw new Error("写作服务没有返回任务编号");
  return String(id);
}

export async function scriptTaskStatus(service: ScriptService, id: string): Promise<{ status: string; message?: string }> {
  const data = payloadOf(await request(service, "GET", taskPath(id)));
  const status = typeof data.status === "string" ? data.status.toLowerCase() : "";
  return { status, ...(typeof data.error === "string" ? { message: data.error } : {}) };
}

/** The produced text: the result's `content`, `text` or `result` member, or the reply itself when it is text. */
export async function scriptTaskResult(service: ScriptService, id: string): Promise<string> {
  const reply = await request(service, "GET", `${taskPath(id)}/result`);
  if (typeof reply === "string") return reply;
  const data = payloadOf(reply);
  const text = [data.content, data.text, data.result, data.markdown].find((v): v is string => typeof v === "string");
  if (text === undefined) throw new Error("写作服务的结果里没有文本");
  return text;
}

/** Creates the task, asks every 3 s until it ends (at most 15 minutes), and returns its text. */
export async function writeWithService(
  service: ScriptService,
  task: Record<string, unknown>,
  onStatus: (status: string) => void = () => undefined,
): Promise<string> {
  const id = await createScriptTask(service, task);
  try {
    await pollUntilDone(
      async () => {
        const { status, message } = await scriptTaskStatus(service, id);
        onStatus(status);
        const state = taskState(status);
        if (state === "failed") throw new Error(`写作任务失败${message ? `：${message}` : ""}`);
        return state === "done" ? { state, value: status } : { state };
      },
      { intervalMs: SCRIPT_POLL_MS, timeoutMs: SCRIPT_MAX_WAIT_MS },
    );
  } catch (error) {
    // The follow fails by itself only when the time is up; the service's own failures pass as they are.
    if (error instanceof PollError) throw new Error("写作任务超时（15 分钟）");
    throw error;
  }
  return scriptTaskResult(service, id);
}
