// Reading the relay's skill replies, which the relay shapes per skill: lists may come bare or under
// `data`/`items`/`tasks`, names under a few usual keys.

import { payloadOf } from "../account/relay-replies";
import { readTask, type SkillTask } from "./task-follower";

export interface SkillInfo {
  id: string;
  title: string;
}

export interface SkillField {
  name: string;
  label: string;
  multiline: boolean;
}

const obj = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

export function listOf(reply: unknown, ...keys: string[]): unknown[] {
  if (Array.isArray(reply)) return reply;
  const o = obj(reply);
  for (const key of ["data", ...keys]) {
    if (Array.isArray(o[key])) return o[key] as unknown[];
    if (key === "data" && o.data && typeof o.data === "object") return listOf(o.data, ...keys);
  }
  return [];
}

const text = (o: Record<string, unknown>, ...keys: string[]) =>
  keys.map((k) => o[k]).find((v): v is string => typeof v === "string" && v !== "");

export function readSkills(reply: unknown): SkillInfo[] {
  return listOf(reply, "skills", "items").flatMap((item) => {
    if (typeof item === "string") return [{ id: item, title: item }];
    const o = obj(item);
    const id = text(o, "skill", "name", "id", "key");
    return id ? [{ id, title: text(o, "title", "label", "display_name") ?? id }] : [];
  });
}

/** The skill's form; a skill that describes none gets one free-text field. */
export function readFields(reply: unknown): SkillField[] {
  const fields = listOf(reply, "fields", "inputs").flatMap((item) => {
    const o = obj(item);
    const name = text(o, "name", "key", "id");
    if (!name) return [];
    return [{ name, label: text(o, "label", "title") ?? name, multiline: o.type === "textarea" || o.multiline === true }];
  });
  return fields.length ? fields : [{ name: "prompt", label: "prompt", multiline: true }];
}

export function readMode(reply: unknown): string {
  const o = payloadOf(reply);
  const modes = Array.isArray(o.modes) ? o.modes.filter((m): m is string => typeof m === "string") : [];
  return text(o, "mode", "default_mode") ?? modes[0] ?? "auto";
}

export function readTasks(reply: unknown): SkillTask[] {
  return listOf(reply, "tasks", "items").map((item) => readTask(item, ""));
}

export function submittedTaskId(reply: unknown): string {
  const o = payloadOf(reply);
  const id = o.task_id ?? o.taskId ?? o.id;
  if (typeof id !== "string" && typeof id !== "number") throw new Error("skill_submit: the relay returned no task id");
  return String(id);
}

/** Addresses of a task's produced files, wherever the reply lists them. */
export function assetUrls(reply: unknown): string[] {
  return listOf(reply, "assets", "artifacts", "files").flatMap((item) => {
    if (typeof item === "string") return [item];
    const url = text(obj(item), "url", "href", "src");
    return url ? [url] : [];
  });
}

export interface SkillScene {
  id: string;
  title: string;
  description: string;
  /** Form values the scene fills in. */
  intent: Record<string, string>;
}

/** A skill's scenes: ready-made starting points, each filling some of the form's fields. */
export function readScenes(reply: unknown): SkillScene[] {
  return listOf(reply, "scenes", "items").flatMap((item, index) => {
    if (typeof item === "string") return [{ id: item, title: item, description: "", intent: {} }];
    const o = obj(item);
    const title = text(o, "title", "name", "label");
    if (!title) return [];
    const values = obj(o.intent ?? o.values ?? o.fields);
    const intent = Object.fromEntries(
      Object.entries(values).filter((entry): entry is [string, string | number] => typeof entry[1] === "string" || typeof entry[1] === "number").map(([k, v]) => [k, String(v)]),
    );
    return [{ id: text(o, "id", "key", "scene") ?? `${index}`, title, description: text(o, "description", "desc", "summary") ?? "", intent }];
  });
}

export interface SkillArtifact {
  name: string;
  kind: string;
  /** Where the artifact can be fetched, when it is a file. */
  url: string | null;
  /** The artifact itself, when it is text. */
  content: string | null;
}

/** A finished task's artifacts: files by address, or texts the task produced. */
export function readArtifacts(reply: unknown): SkillArtifact[] {
  return listOf(reply, "artifacts", "items", "files").flatMap((item, index) => {
    if (typeof item === "string") return [{ name: item.split("/").pop() || item, kind: "file", url: item, content: null }];
    const o = obj(item);
    const url = text(o, "url", "href", "src") ?? null;
    const content = text(o, "content", "text") ?? null;
    if (!url && !content) return [];
    return [{ name: text(o, "name", "title", "filename") ?? `#${index + 1}`, kind: text(o, "type", "kind") ?? (url ? "file" : "text"), url, content }];
  });
}
