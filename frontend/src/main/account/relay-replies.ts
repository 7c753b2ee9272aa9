// Reading the relay's account replies, whose shapes beyond a few fields are the relay's own: values may
// sit at the top or inside `data`, and lists under one of a few names.

export type JsonObject = Record<string, unknown>;

export function isObject(value: unknown): value is JsonObject {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The reply's payload: its `data` object when it has one, else the reply itself. */
export function payloadOf(reply: unknown): JsonObject {
  if (!isObject(reply)) return {};
  return isObject(reply.data) ? reply.data : reply;
}

const BALANCE_KEYS = ["balance", "credit", "credits", "quota", "remain_quota", "remaining"];

/** Where the prompt templates come from: the address the relay names, or null when it names none. */
export function promptBaseOf(reply: unknown): string | null {
  if (typeof reply === "string") return reply.trim() || null;
  const payload = payloadOf(reply);
  const found = ["base_url", "baseUrl", "url", "prompt_base"].map((key) => payload[key]).find((v) => typeof v === "string" && v.trim() !== "");
  return typeof found === "string" ? found.trim() : null;
}

/** The account's balance as shown in the title bar; null when the reply names none. */
export function balanceOf(userInfo: unknown): string | null {
  const payload = payloadOf(userInfo);
  for (const source of [payload, isObject(payload.user) ? payload.user : {}]) {
    for (const key of BALANCE_KEYS) {
      const value = source[key];
      if (typeof value === "number" && Number.isFinite(value)) return String(Math.round(value * 100) / 100);
      if (typeof value === "string" && value.trim() !== "") return value.trim();
    }
  }
  return null;
}

/** The first list found in the reply, itself or under one of the usual names. */
export function listIn(reply: unknown, names = ["items", "list", "logs", "templates", "records", "rows"]): unknown[] {
  if (Array.isArray(reply)) return reply;
  for (const source of [isObject(reply) ? reply : {}, payloadOf(reply)]) {
    if (Array.isArray(source)) return source;
    for (const name of names) if (Array.isArray(source[name])) return source[name] as unknown[];
  }
  if (isObject(reply) && Array.isArray(reply.data)) return reply.data;
  return [];
}

export interface PromptTemplateView {
  templateKey: string;
  name: string;
  content: string;
  category: string;
}

function text(source: JsonObject, ...keys: string[]): string {
  for (const key of keys) if (typeof source[key] === "string") return source[key] as string;
  return "";
}

/** The prompt templates of a reply; entries without a key cannot be synced back and are left out. */
export function templateList(reply: unknown): PromptTemplateView[] {
  return listIn(reply)
    .filter(isObject)
    .map((entry) => ({
      templateKey: text(entry, "templateKey", "template_key", "key", "id"),
      name: text(entry, "name", "title"),
      content: text(entry, "content", "prompt"),
      category: text(entry, "category"),
    }))
    .filter((template) => template.templateKey !== "");
}

/** A relay reply that reports a refusal inside a successful call. */
export function refusalOf(reply: unknown): string | null {
  if (!isObject(reply)) return null;
  if (reply.success === false || reply.ok === false || (typeof reply.code === "number" && reply.code !== 0 && reply.code !== 200)) {
    for (const key of ["message", "msg", "error"]) if (typeof reply[key] === "string" && reply[key] !== "") return reply[key] as string;
    return "refused";
  }
  return null;
}
