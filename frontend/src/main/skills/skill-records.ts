// What the skills panel keeps on the page side: the recent task list, per-skill records of the local files
// the user sent (in local storage), skill-asset addresses moved onto the relay's own host, and reference
// images handed to the image host for public addresses.

import type { SkillSubmitRequest } from "../../api/relay-ai";
import type { SkillTask } from "./task-follower";

export const MAX_LOCAL_TASKS = 20;
export const SKILL_LOCAL_PREFIX = "skill-local-";
export const SKILL_ASSET_PATH = "/api/relay/public/skill-asset/";
// The pictures are there: what is missing is where to upload them.
export const NO_IMAGE_HOST = "参考图要先传到图床才能发出：请先在 设置 → 模型与密钥 里填写图床地址";
export const IMAGE_HOST_FORMAT = "http://127.0.0.1:9000/upload";

/** The image host's address as the settings keep it: trimmed, empty (none) or an http(s) address. */
export function checkedImageHost(value: string): string {
  const address = value.trim();
  if (address === "") return "";
  let parsed: URL | null = null;
  try {
    parsed = new URL(address);
  } catch {
    parsed = null;
  }
  if (!parsed || (parsed.protocol !== "http:" && parsed.protocol !== "https:")) {
    throw new Error(`图床地址要是 http:// 或 https:// 开头的完整地址，例如 ${IMAGE_HOST_FORMAT}`);
  }
  return address;
}

/** A task just submitted: shown at once as queued, newest first, at most 20 kept. */
export function addSubmittedTask(tasks: SkillTask[], taskId: string, extra: Record<string, unknown> = {}): SkillTask[] {
  const task: SkillTask = { ...extra, taskId, status: "queued", progress: 0 };
  return [task, ...tasks.filter((t) => t.taskId !== taskId)].slice(0, MAX_LOCAL_TASKS);
}

/** Replaces the task's entry with a newer reading of it. */
export function updateTask(tasks: SkillTask[], task: SkillTask): SkillTask[] {
  return tasks.map((t) => (t.taskId === task.taskId ? { ...t, ...task } : t));
}

/**
 * A skill asset is served by the relay the app talks to, whatever host the reply named; other addresses are
 * left alone.
 */
export function skillAssetUrl(url: string, relayBase: string): string {
  if (!url.includes(SKILL_ASSET_PATH)) return url;
  const base = new URL(relayBase);
  const target = new URL(url, base);
  target.protocol = base.protocol;
  target.host = base.host;
  return target.toString();
}

export interface LocalFileRecord {
  name: string;
  url: string;
  size: number;
  addedAt: number;
}

const localKey = (skill: string) => `${SKILL_LOCAL_PREFIX}${skill}`;

export function readLocalFiles(storage: Pick<Storage, "getItem">, skill: string): LocalFileRecord[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(localKey(skill)) ?? "[]");
    return Array.isArray(value) ? (value as LocalFileRecord[]) : [];
  } catch {
    return [];
  }
}

export function rememberLocalFile(storage: Pick<Storage, "getItem" | "setItem">, skill: string, record: LocalFileRecord): void {
  const rest = readLocalFiles(storage, skill).filter((r) => r.url !== record.url);
  storage.setItem(localKey(skill), JSON.stringify([record, ...rest]));
}

/**
 * Uploads reference images to the image host (a multipart POST with the field "file", answering {"url"}) and
 * returns their public addresses. Without a host, nothing is uploaded and the job is refused.
 */
export async function uploadReferenceImages(
  hostUrl: string,
  images: Blob[],
  fetcher: typeof fetch = fetch,
): Promise<string[]> {
  if (images.length === 0) return [];
  if (!hostUrl.trim()) throw new Error(NO_IMAGE_HOST);
  const urls: string[] = [];
  for (const image of images) {
    const form = new FormData();
    form.append("file", image, image instanceof File ? image.name : "reference.png");
    const response = await fetcher(hostUrl.trim(), { method: "POST", body: form });
    if (!response.ok) throw new Error(`图床上传失败：HTTP ${response.status}`);
    const reply = (await response.json().catch(() => null)) as { url?: unknown } | null;
    if (typeof reply?.url !== "string" || !/^https?:\/\//.test(reply.url)) throw new Error("图床没有返回图片地址");
    urls.push(reply.url);
  }
  return urls;
}

/**
 * The submission of a skill's form: the models, the project and the reference pictures only when chosen,
 * so the relay decides what the user left to it.
 */
export function skillSubmission(form: {
  skill: string;
  mode: string;
  intent: Record<string, unknown>;
  imageModel: string;
  llmModel: string;
  projectId: string | null;
  referenceImages: string[];
}): SkillSubmitRequest {
  return {
    skill: form.skill,
    mode: form.mode,
    intent: form.intent,
    ...(form.imageModel ? { imageModel: form.imageModel } : {}),
    ...(form.llmModel ? { llmModel: form.llmModel } : {}),
    ...(form.projectId ? { projectId: form.projectId } : {}),
    ...(form.referenceImages.length ? { referenceImages: form.referenceImages } : {}),
  };
}
