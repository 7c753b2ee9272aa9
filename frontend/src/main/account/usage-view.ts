// What the settings' usage page shows of the relay's usage, price and log replies, read by the relay's
// figures (relay-figures): the usage statistics, a price per model, and each log entry on one line.

import type { Language } from "../shell/settings";
import { figuresOf, rowsOf, valueText, type Row } from "./relay-figures";
import { isObject, listIn, payloadOf, type JsonObject } from "./relay-replies";

/** How many rows a list (prices, usage per model) shows at most. */
export const MAX_ROWS = 40;

/** The usage statistics: the reply's figures under the user's labels. */
export function usageRows(reply: unknown, language: Language): Row[] {
  return rowsOf(figuresOf(payloadOf(reply), language));
}

const NAME_KEYS = ["model", "model_name", "modelName", "name", "title"];

/** The name an entry of a list goes by (a model's), or null. */
function entryName(entry: JsonObject): string | null {
  for (const key of NAME_KEYS) if (typeof entry[key] === "string" && (entry[key] as string).trim() !== "") return (entry[key] as string).trim();
  return null;
}

/** An entry's figures on one line: "输入 0.5 · 输出 1.5". */
function summary(entry: JsonObject, language: Language, { leaveOut = [] as string[], inLog = false } = {}): string {
  const rest = Object.fromEntries(Object.entries(entry).filter(([name]) => !leaveOut.includes(name)));
  return rowsOf(figuresOf(rest, language, { inLog }))
    .map(([label, value]) => `${label} ${value}`)
    .join(" · ");
}

/**
 * The prices: one row per model (a map of model to price, or a list of entries naming their model), and
 * the reply's own figures (a currency, a unit) before them.
 */
export function priceRows(reply: unknown, language: Language): Row[] {
  const payload = payloadOf(reply);
  const container = ["prices", "price", "models", "items", "list", "data"].map((key) => payload[key]).find((value) => isObject(value) || Array.isArray(value));
  const rows: Row[] = [];
  if (Array.isArray(container) || listIn(reply).length > 0) {
    for (const entry of (Array.isArray(container) ? container : listIn(reply)).filter(isObject)) {
      const name = entryName(entry);
      if (name !== null) rows.push([name, summary(entry, language, { leaveOut: NAME_KEYS })]);
    }
  } else if (isObject(container)) {
    for (const [model, price] of Object.entries(container)) {
      const text = isObject(price) ? summary(price, language) : valueText("price", price, language);
      if (text) rows.push([model, text]);
    }
  }
  const own = Object.fromEntries(Object.entries(payload).filter(([, value]) => value !== container && !isObject(value) && !Array.isArray(value)));
  return [...rowsOf(figuresOf(own, language)), ...rows.slice(0, MAX_ROWS)];
}

const TIME_KEYS = ["created_at", "createdAt", "created_time", "time", "timestamp", "date"];

/** One entry of the usage log on one line: its time and model, then its figures. */
export function logLine(entry: unknown, language: Language): string {
  if (!isObject(entry)) return valueText("", entry, language) ?? "";
  const timeKey = TIME_KEYS.find((key) => entry[key] !== undefined && entry[key] !== null);
  const when = timeKey === undefined ? null : valueText(timeKey, entry[timeKey], language);
  const model = entryName(entry);
  const rest = summary(entry, language, { leaveOut: [...NAME_KEYS, ...(timeKey ? [timeKey] : [])], inLog: true });
  return [when, model, rest].filter((part) => part).join(" · ");
}
