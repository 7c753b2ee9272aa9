// The relay's replies to extraction and background music are its own JSON; these read what the nodes
// show from the shapes it uses (a list at the top or under a named member, names and descriptions under
// a few usual keys).

import { taskState, type PollOutcome } from "./poll";

export type ExtractionKind = "character" | "scene" | "item" | "voice";

export interface ExtractedEntry {
  name: string;
  description: string;
}

const LIST_KEYS: Record<ExtractionKind, string[]> = {
  character: ["characters", "roles"],
  scene: ["scenes"],
  item: ["items", "props"],
  voice: ["voices", "characters"],
};
const COMMON_LIST_KEYS = ["list", "results", "result", "data"];
const NAME_KEYS = ["name", "title", "characterName", "character_name"];
const DESCRIPTION_KEYS = ["description", "desc", "prompt", "summary", "voice_description", "voiceDescription", "instruct"];

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

function firstText(object: Record<string, unknown>, keys: string[]): string {
  for (const key of keys) {
    const value = object[key];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return "";
}

function findList(reply: unknown, kind: ExtractionKind, depth = 0): unknown[] | null {
  if (Array.isArray(reply)) return reply;
  if (typeof reply === "string" && depth === 0) {
    try {
      return findList(JSON.parse(reply), kind, depth + 1);
    } catch {
      return null;
    }
  }
  if (!isObject(reply) || depth > 2) return null;
  for (const key of [...LIST_KEYS[kind], ...COMMON_LIST_KEYS]) {
    const found = findList(reply[key], kind, depth + 1);
    if (found) return found;
  }
  return null;
}

/** The named entries of an extraction reply; entries without a name are left out. */
export function extractedEntries(reply: unknown, kind: ExtractionKind): ExtractedEntry[] {
  const list = findList(reply, kind) ?? [];
  return list
    .map((entry) =>
      typeof entry === "string"
        ? { name: entry.trim(), description: "" }
        : isObject(entry)
          ? { name: firstText(entry, NAME_KEYS), description: firstText(entry, DESCRIPTION_KEYS) }
          : { name: "", description: "" },
    )
    .filter((entry) => entry.name !== "");
}

/** The asset type each extraction files its entries under. */
export const EXTRACTION_ASSET_TYPE: Record<ExtractionKind, string> = {
  character: "character",
  scene: "scene",
  item: "item",
  voice: "voice_tone",
};

/** The task a background-music request started. */
export function bgmTaskId(reply: unknown): string | null {
  const object = isObject(reply) && isObject(reply.data) ? reply.data : reply;
  if (!isObject(object)) return null;
  for (const key of ["task_id", "taskId", "id"]) {
    const value = object[key];
    if (typeof value === "string" && value !== "") return value;
    if (typeof value === "number") return String(value);
  }
  return null;
}

/** A background-music status reply read as a poll outcome with the audio address when done. */
export function bgmOutcome(reply: unknown): PollOutcome<string> {
  const object = isObject(reply) && isObject(reply.data) ? reply.data : reply;
  if (!isObject(object)) return { state: "failed", message: "unreadable background music status" };
  const audio = firstText(object, ["audio_url", "audioUrl", "url", "music_url"]);
  const state = taskState(object.status);
  if (state === "failed") {
    return { state, message: firstText(object, ["error", "message", "error_message"]) || String(object.status) };
  }
  // A reply without a status that already carries the audio is a finished task too.
  if (audio !== "" && (state === "done" || object.status === undefined)) return { state: "done", value: audio };
  if (state === "done") return { state: "failed", message: "background music finished without audio" };
  return { state: "pending" };
}
