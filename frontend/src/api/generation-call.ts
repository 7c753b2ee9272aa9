// The common road of every generation command: the request is logged with long texts cut and secrets
// masked, the call is timed, a failure becomes a `GenerationError` with a readable message and the reply
// as details, and the reply is checked before a caller sees it.

import { call, type Args } from "./calls";

export const MAX_LOGGED_TEXT = 240;
export const DATA_URL_HEAD = 96;
export const DATA_URL_TAIL = 24;
export const MAX_DETAILS = 2000;
export const MASK = "***";
export const GENERATION_FAILED = "Generation failed";

// Provider keys, access tokens and session identifiers never reach a log, whatever their record calls them.
const SECRET_KEY = /(api_?key|token|session_?id)$/i;

/** Whether a member of that name holds a key, token or session identifier, which no log or screen shows. */
export function isSecretKey(name: string): boolean {
  return SECRET_KEY.test(name);
}
const DATA_URL = /^(data:[^,]*;base64,)([\s\S]*)$/;

export class GenerationError extends Error {
  constructor(
    message: string,
    /** The reply or error as JSON, cut to `MAX_DETAILS` characters. */
    readonly details: string,
  ) {
    super(message);
    this.name = "GenerationError";
  }
}

function cutText(text: string): string {
  const dataUrl = DATA_URL.exec(text);
  if (dataUrl) {
    const [, prefix, payload] = dataUrl;
    if (payload.length <= DATA_URL_HEAD + DATA_URL_TAIL) return text;
    return `${prefix}${payload.slice(0, DATA_URL_HEAD)}…${payload.slice(-DATA_URL_TAIL)} [${payload.length} chars]`;
  }
  return text.length <= MAX_LOGGED_TEXT ? text : `${text.slice(0, MAX_LOGGED_TEXT)}… [${text.length} chars]`;
}

/** What a log may show of a request: long texts and data URLs cut, keys and tokens masked, at any depth. */
export function loggable(value: unknown, key = ""): unknown {
  if (key !== "" && isSecretKey(key) && value !== null && value !== undefined) return MASK;
  if (typeof value === "string") return cutText(value);
  if (Array.isArray(value)) return value.map((item) => loggable(item));
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([name, item]) => [name, loggable(item, name)]));
  }
  return value;
}

function asJson(value: unknown): string {
  if (value instanceof Error) return JSON.stringify({ name: value.name, message: value.message });
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export function cutDetails(value: unknown): string {
  return asJson(value).slice(0, MAX_DETAILS);
}

// The back end rejects with text, which a relay may have filled with its own JSON error object.
function asObject(value: unknown): Record<string, unknown> | null {
  if (typeof value === "string" && value.trimStart().startsWith("{")) {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value !== null && typeof value === "object" && !Array.isArray(value) && !(value instanceof Error)
    ? (value as Record<string, unknown>)
    : null;
}

function messageOf(object: Record<string, unknown>): string | null {
  for (const name of ["message", "error", "msg"]) {
    const found = object[name];
    if (typeof found === "string" && found.trim() !== "") return found;
    const nested = found !== null && typeof found === "object" ? (found as Record<string, unknown>).message : null;
    if (typeof nested === "string" && nested.trim() !== "") return nested;
  }
  return null;
}

/** The error a failed generation call ends in. */
export function generationError(failure: unknown): GenerationError {
  const object = asObject(failure);
  let message: string | null;
  if (object) message = messageOf(object);
  else if (failure instanceof Error) message = failure.message;
  else message = typeof failure === "string" ? failure : null;
  return new GenerationError(message && message.trim() !== "" ? message : GENERATION_FAILED, cutDetails(object ?? failure));
}

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

/**
 * Runs one generation command. `accept` checks the reply and returns what the caller gets, or throws a
 * `GenerationError` naming what was wrong with it.
 */
export async function generationCall<T>(cmd: string, args: Args, accept: (reply: unknown) => T): Promise<T> {
  console.info(`[generation] ${cmd} request ${JSON.stringify(loggable(args))}`);
  const started = now();
  const elapsed = () => Math.round(now() - started);
  try {
    const reply = accept(await call<unknown>(cmd, args));
    console.info(`[generation] ${cmd} done in ${elapsed()} ms`);
    return reply;
  } catch (failure) {
    const error = failure instanceof GenerationError ? failure : generationError(failure);
    console.error(`[generation] ${cmd} failed after ${elapsed()} ms: ${error.message}`, error.details);
    throw error;
  }
}

/** A reply that must be a non-empty text. */
export const nonEmptyText =
  (complaint: string) =>
  (reply: unknown): string => {
    if (typeof reply !== "string" || reply === "") throw new GenerationError(complaint, cutDetails(reply));
    return reply;
  };

/** Any reply, passed on as the type the command documents. */
export const anyReply =
  <T>() =>
  (reply: unknown): T =>
    reply as T;

export function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
