// The figures of a relay reply whose shape is the relay's own, as a user reads them: each member is found
// by the words of its name ("today_requests", "total_tokens", "prompt_tokens") and shown under the user's
// words for them. What a request carries to be signed (challenge, nonce, device, timestamp, signature) is
// never a figure and never shown, nor are keys, tokens, identifiers or the brand. A member whose name has
// words beyond the table is kept apart, under its name's words as a plain phrase, for the page to show a
// few of or to count.

import { isSecretKey } from "../../api/generation-call";
import type { Language } from "../shell/settings";
import { isObject, type JsonObject } from "./relay-replies";

export type Row = [label: string, value: string];

type Words = Record<Language, string>;

/** How many figures whose names are beyond the table are shown. */
export const MAX_UNKNOWN = 5;

// Members of the signed envelope and of the reply's own framing: never figures. A log entry's
// "timestamp" is its time, though, and shown there.
const ENVELOPE = new Set(["challenge", "nonce", "timestamp", "signature", "ciphertext", "iv", "tag", "brand"]);
const FRAMING = new Set(["success", "ok", "code", "message", "msg", "error"]);
const IDENTIFIER = /(^|_)id$|Id$|^id$/;

// A name's words, each read alone; the period and the measure are put in the user's order.
const PERIODS: Record<string, Words> = {
  total: { zh: "累计", en: "total" },
  all: { zh: "累计", en: "total" },
  today: { zh: "今日", en: "today" },
  daily: { zh: "每日", en: "daily" },
  yesterday: { zh: "昨日", en: "yesterday" },
  week: { zh: "本周", en: "this week" },
  weekly: { zh: "本周", en: "this week" },
  month: { zh: "本月", en: "this month" },
  monthly: { zh: "本月", en: "this month" },
};
const QUALIFIERS: Record<string, Words> = {
  used: { zh: "已用", en: "used" },
  remain: { zh: "剩余", en: "remaining" },
  remaining: { zh: "剩余", en: "remaining" },
  left: { zh: "剩余", en: "remaining" },
  avg: { zh: "平均", en: "average" },
  average: { zh: "平均", en: "average" },
  prompt: { zh: "输入", en: "input" },
  input: { zh: "输入", en: "input" },
  completion: { zh: "输出", en: "output" },
  output: { zh: "输出", en: "output" },
  image: { zh: "图片", en: "image" },
  images: { zh: "图片", en: "image" },
  video: { zh: "视频", en: "video" },
  videos: { zh: "视频", en: "video" },
  text: { zh: "文本", en: "text" },
  audio: { zh: "音频", en: "audio" },
  success: { zh: "成功", en: "successful" },
  successful: { zh: "成功", en: "successful" },
  failed: { zh: "失败", en: "failed" },
  fail: { zh: "失败", en: "failed" },
  failure: { zh: "失败", en: "failed" },
  // A service's settings (the ComfyUI channel's): "max_concurrency", "gpu_enabled".
  max: { zh: "最大", en: "largest" },
  maximum: { zh: "最大", en: "largest" },
  min: { zh: "最小", en: "smallest" },
  minimum: { zh: "最小", en: "smallest" },
  default: { zh: "默认", en: "default" },
  free: { zh: "空闲", en: "free" },
  idle: { zh: "空闲", en: "idle" },
  enabled: { zh: "启用", en: "enabled" },
  enable: { zh: "启用", en: "enabled" },
};
const MEASURES: Record<string, Words> = {
  request: { zh: "请求次数", en: "requests" },
  requests: { zh: "请求次数", en: "requests" },
  call: { zh: "调用次数", en: "calls" },
  calls: { zh: "调用次数", en: "calls" },
  count: { zh: "数量", en: "count" },
  times: { zh: "次数", en: "count" },
  token: { zh: "tokens", en: "tokens" },
  tokens: { zh: "tokens", en: "tokens" },
  quota: { zh: "额度", en: "quota" },
  balance: { zh: "余额", en: "balance" },
  credit: { zh: "余额", en: "credit" },
  credits: { zh: "余额", en: "credit" },
  cost: { zh: "费用", en: "cost" },
  costs: { zh: "费用", en: "cost" },
  spent: { zh: "费用", en: "spent" },
  spend: { zh: "费用", en: "spent" },
  amount: { zh: "金额", en: "amount" },
  fee: { zh: "费用", en: "fee" },
  price: { zh: "价格", en: "price" },
  usage: { zh: "用量", en: "usage" },
  currency: { zh: "币种", en: "currency" },
  unit: { zh: "单位", en: "unit" },
  model: { zh: "模型", en: "model" },
  name: { zh: "名称", en: "name" },
  time: { zh: "时间", en: "time" },
  created: { zh: "时间", en: "time" },
  date: { zh: "日期", en: "date" },
  duration: { zh: "耗时", en: "duration" },
  seconds: { zh: "秒数", en: "seconds" },
  type: { zh: "类型", en: "type" },
  status: { zh: "状态", en: "status" },
  url: { zh: "地址", en: "address" },
  address: { zh: "地址", en: "address" },
  endpoint: { zh: "地址", en: "address" },
  host: { zh: "主机", en: "host" },
  port: { zh: "端口", en: "port" },
  server: { zh: "服务器", en: "server" },
  region: { zh: "地区", en: "region" },
  channel: { zh: "通道", en: "channel" },
  comfy: { zh: "ComfyUI", en: "ComfyUI" },
  comfyui: { zh: "ComfyUI", en: "ComfyUI" },
  gpu: { zh: "GPU", en: "GPU" },
  gpus: { zh: "GPU", en: "GPUs" },
  vram: { zh: "显存", en: "video memory" },
  workflow: { zh: "工作流", en: "workflow" },
  workflows: { zh: "工作流", en: "workflows" },
  concurrency: { zh: "并发数", en: "concurrency" },
  concurrent: { zh: "并发数", en: "concurrency" },
  queue: { zh: "队列", en: "queue" },
  timeout: { zh: "超时", en: "time limit" },
  limit: { zh: "上限", en: "limit" },
  mode: { zh: "模式", en: "mode" },
  version: { zh: "版本", en: "version" },
  secs: { zh: "秒数", en: "seconds" },
  minutes: { zh: "分钟数", en: "minutes" },
};
// Words that add nothing to the label ("created_at", "quota_value", "base_url").
const FILLERS = new Set(["at", "value", "num", "number", "of", "the", "base"]);

/** A member's name as words: "todayRequests", "today_requests" and "today-requests" read alike. */
function wordsOf(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1_$2")
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter((word) => word !== "");
}

const isLatin = (text: string) => /^[A-Za-z]/.test(text);

/** Words put together in the language's way: Chinese ones run on, a Latin word keeps a space on each side. */
function joined(parts: string[], language: Language): string {
  if (language === "en") return parts.join(" ");
  return parts.reduce((text, part) => (text === "" ? part : isLatin(part) || isLatin(text.slice(-1)) ? `${text} ${part}` : text + part), "");
}

/** The user's label for a member's name; null when some word of it is beyond the table. */
export function labelOf(name: string, language: Language): string | null {
  const words = wordsOf(name).filter((word) => !FILLERS.has(word));
  if (words.length === 0) return null;
  const periods: string[] = [];
  const qualifiers: string[] = [];
  const measures: string[] = [];
  for (const word of words) {
    if (PERIODS[word]) periods.push(PERIODS[word][language]);
    else if (QUALIFIERS[word]) qualifiers.push(QUALIFIERS[word][language]);
    else if (MEASURES[word]) measures.push(MEASURES[word][language]);
    else return null;
  }
  // "request_count" is the number of requests: the count is in the measure already.
  const counted = measures.length > 1 ? measures.filter((measure) => measure !== MEASURES.count[language]) : measures;
  const unique = (list: string[]) => [...new Set(list)];
  return joined(unique([...periods, ...qualifiers, ...counted]), language);
}

/** A name beyond the table as a plain phrase: "warmup_seconds" reads "warmup seconds". */
const phraseOf = (name: string) => wordsOf(name).join(" ");

/** Whether a member is never shown: the envelope, framing, keys and identifiers. A number named "…token" is a count. */
function hidden(name: string, value: unknown, inLog: boolean): boolean {
  const words = wordsOf(name);
  const lower = name.toLowerCase();
  if (FRAMING.has(lower) || (ENVELOPE.has(lower) && !(inLog && lower === "timestamp"))) return true;
  if (words.some((word) => word === "signature" || word === "nonce" || word === "challenge")) return true;
  if (IDENTIFIER.test(name) || words.at(-1) === "id" || words.at(-1) === "key") return true;
  return isSecretKey(name) && typeof value !== "number";
}

const TIME_WORDS = new Set(["time", "created", "date", "timestamp"]);

/** How many entries of a list of texts or numbers are shown. */
const MAX_LISTED = 10;

/**
 * A value as a user reads it: numbers grouped and rounded to two places, times as dates, yes/no in words,
 * a list of texts or numbers as its first few entries.
 */
export function valueText(name: string, value: unknown, language: Language): string | null {
  if (Array.isArray(value)) {
    const entries = value.filter((entry) => typeof entry !== "object" || entry === null).map((entry) => valueText(name, entry, language));
    const shown = entries.filter((entry): entry is string => entry !== null);
    if (shown.length === 0) return null;
    const more = shown.length > MAX_LISTED ? (language === "zh" ? ` 等 ${shown.length} 项` : ` and ${shown.length - MAX_LISTED} more`) : "";
    return shown.slice(0, MAX_LISTED).join(language === "zh" ? "、" : ", ") + more;
  }
  if (typeof value === "number" && Number.isFinite(value)) {
    if (wordsOf(name).some((word) => TIME_WORDS.has(word)) && value > 1e9) {
      // Seconds or milliseconds since 1970.
      const date = new Date(value > 1e12 ? value : value * 1000);
      return date.toLocaleString(language === "zh" ? "zh-CN" : "en-GB");
    }
    // A price per token is a small fraction: it keeps its first digits, a large figure only two places.
    const digits = Math.abs(value) < 1 ? { maximumSignificantDigits: 4 } : { maximumFractionDigits: 2 };
    return value.toLocaleString(language === "zh" ? "zh-CN" : "en-GB", digits);
  }
  if (typeof value === "boolean") return language === "zh" ? (value ? "是" : "否") : value ? "yes" : "no";
  if (typeof value === "string" && value.trim() !== "") return value.trim().length > 80 ? `${value.trim().slice(0, 79)}…` : value.trim();
  return null;
}

export interface Figures {
  known: Row[];
  unknown: Row[];
}

/**
 * The figures of one object, each under its label (after `prefix`'s words, for a nested period); `inLog`
 * for an entry of the usage log.
 */
export function figuresOf(source: JsonObject, language: Language, { prefix = [] as string[], inLog = false } = {}): Figures {
  const known: Row[] = [];
  const unknown: Row[] = [];
  for (const [name, value] of Object.entries(source)) {
    if (hidden(name, value, inLog)) continue;
    if (isObject(value)) {
      // One level down: "today": {"requests": 3} reads as today's requests.
      if (prefix.length > 0) continue;
      const inner = figuresOf(value, language, { prefix: [name], inLog });
      known.push(...inner.known);
      unknown.push(...inner.unknown);
      continue;
    }
    const text = valueText(name, value, language);
    if (text === null) continue;
    const label = labelOf([...prefix, name].join("_"), language);
    if (label !== null) known.push([label, text]);
    else unknown.push([phraseOf([...prefix, name].join("_")), text]);
  }
  return { known, unknown };
}

export const rowsOf = ({ known, unknown }: Figures): Row[] => [...known, ...unknown.slice(0, MAX_UNKNOWN)];
