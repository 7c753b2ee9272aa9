// What the Jimeng panel shows of the tool's answers, whose shapes are the tool's own: the account by its
// name, a finished generation by the files it made, and the model and voice lists by their names. Nothing
// is shown as the tool wrote it: a shape the panel cannot read is said so in the user's words.

import { isObject, type JsonObject } from "../account/relay-replies";
import type { Language } from "../shell/settings";
import { downloadedPath } from "./canvas-nodes";
import type { Quote } from "./chain";

const WORDS = {
  zh: {
    signedInAs: "已登录：{name}",
    noAccountName: "已登录（读不出账号名）",
    made: "生成完成",
    madeNothing: "生成完成，但即梦没有给出文件",
    unnamedItem: "第 {n} 项",
    unnamedEntries: "另有 {n} 项没有名称",
    unreadable: "即梦给出的{what}读不出来",
  },
  en: {
    signedInAs: "Signed in: {name}",
    noAccountName: "Signed in (the account's name cannot be read)",
    made: "Done",
    madeNothing: "Done, but Jimeng gave no file",
    unnamedItem: "item {n}",
    unnamedEntries: "{n} more without a name",
    unreadable: "what Jimeng gave as the {what} cannot be read",
  },
};

const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value.trim() : null);

const firstText = (source: JsonObject, keys: readonly string[]) => keys.map((key) => text(source[key])).find((found) => found !== null) ?? null;

// The names an account goes by, the one it shows to others first.
const ACCOUNT_NAME_KEYS = ["nickname", "nickName", "nick_name", "displayName", "display_name", "screenName", "name", "userName", "username", "user_name"];
// Where an account's name may sit one level down.
const ACCOUNT_HOLDERS = ["user", "account", "profile", "userInfo", "user_info", "data"];

/** The name of the signed-in account: a text account is its name; null when the account names none. */
function accountName(account: unknown): string | null {
  if (!isObject(account)) return text(account);
  const own = firstText(account, ACCOUNT_NAME_KEYS);
  if (own !== null) return own;
  for (const key of ACCOUNT_HOLDERS) {
    const holder = account[key];
    const found = isObject(holder) ? firstText(holder, ACCOUNT_NAME_KEYS) : null;
    if (found !== null) return found;
  }
  return null;
}

/** The account line of a signed-in user: the account's name, or that it cannot be read. */
export function accountLine(account: unknown, language: Language): string {
  const name = accountName(account);
  return name === null ? WORDS[language].noAccountName : WORDS[language].signedInAs.replace("{name}", name);
}

/** One price of a quote, by the item's title (the `index`th item when it has none). */
export function priceLine(item: Quote["items"][number], index: number, language: Language): string {
  return `${item.title || WORDS[language].unnamedItem.replace("{n}", String(index + 1))}: ${item.price}`;
}

/** What heads a finished generation's files. */
export const madeLine = (files: readonly string[], language: Language) => WORDS[language][files.length > 0 ? "made" : "madeNothing"];

/** That a list (`what`, in the user's words) came in a shape the panel cannot read. */
export const unreadableLine = (what: string, language: Language) => WORDS[language].unreadable.replace("{what}", what);

/** The entries of a list that have no name, counted. */
export const unnamedLine = (count: number, language: Language) => WORDS[language].unnamedEntries.replace("{n}", String(count));

/** The local files a finished generation downloaded, in order. */
export const madeFiles = (result: { files: unknown[] }): string[] =>
  result.files.map(downloadedPath).filter((path): path is string => path !== null);

/** A list of names (models, or the voices of one model); `unnamed` counts the entries without one. */
export interface NamedGroup {
  /** The model the voices belong to; null for a list of its own. */
  title: string | null;
  names: string[];
  unnamed: number;
}

const ENTRY_NAME_KEYS = ["name", "title", "displayName", "display_name", "modelName", "model_name", "voiceName", "voice_name", "label", "alias"];
const LIST_KEYS = ["models", "items", "list", "voices", "data"];

function namedGroup(title: string | null, entries: unknown[]): NamedGroup {
  const names: string[] = [];
  let unnamed = 0;
  for (const entry of entries) {
    const name = isObject(entry) ? firstText(entry, ENTRY_NAME_KEYS) : text(entry);
    if (name === null) unnamed += 1;
    else names.push(name);
  }
  return { title, names, unnamed };
}

/** The list in a value: the value itself, or under one of the usual names. */
function listOf(value: unknown): unknown[] | null {
  if (Array.isArray(value)) return value;
  if (!isObject(value)) return null;
  for (const key of LIST_KEYS) if (Array.isArray(value[key])) return value[key] as unknown[];
  return null;
}

/**
 * The names of a model or voice list: one group for a plain list, one per model for the voices by model
 * ({"models": {model: {"items": [...]}}}); null when the reply is neither.
 */
export function namedGroups(reply: unknown): NamedGroup[] | null {
  const list = listOf(reply) ?? (isObject(reply) ? listOf(reply.data) : null);
  if (list !== null) return [namedGroup(null, list)];
  const byModel = isObject(reply) ? reply.models : undefined;
  if (!isObject(byModel)) return null;
  const groups = Object.entries(byModel).map(([model, voices]) => {
    const entries = listOf(voices);
    return entries === null ? null : namedGroup(model, entries);
  });
  return groups.every((group) => group !== null) ? groups : null;
}
