// Sampling settings of a text request (temperature, 最大 tokens, top_p), as AI 写作 and the AI text node
// offer them under 高级: each one is sent only when the user set it, so an untouched request goes as it
// always did and the service keeps its own defaults.

import type { GenerateTextRequest } from "../api/relay-ai";

export interface Sampling {
  temperature?: number;
  maxTokens?: number;
  topP?: number;
}

export type SamplingKey = keyof Sampling;

/** Each setting's limits, and the value a field starts from when the user turns it on. */
export const SAMPLING_FIELDS: ReadonlyArray<{ key: SamplingKey; min: number; max: number; integer?: boolean; step: number; start: number }> = [
  { key: "temperature", min: 0, max: 2, step: 0.1, start: 0.7 },
  { key: "maxTokens", min: 1, max: 4_294_967_295, integer: true, step: 256, start: 2048 },
  { key: "topP", min: 0, max: 1, step: 0.05, start: 0.9 },
];

const within = (value: unknown, field: (typeof SAMPLING_FIELDS)[number]) =>
  typeof value === "number" && Number.isFinite(value) && value >= field.min && value <= field.max && (!field.integer || Number.isInteger(value));

/** The settings kept in a node's data or in storage; a value out of its limits counts as not set. */
export function readSampling(stored: unknown): Sampling {
  const record = stored && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  const sampling: Sampling = {};
  for (const field of SAMPLING_FIELDS) if (within(record[field.key], field)) sampling[field.key] = record[field.key] as number;
  return sampling;
}

/** The request's keys for the settings that are set, and no others. */
export function samplingRequestKeys(sampling: Sampling): Pick<GenerateTextRequest, "temperature" | "max_tokens" | "top_p"> {
  const set = readSampling(sampling);
  return {
    ...(set.temperature !== undefined ? { temperature: set.temperature } : {}),
    ...(set.maxTokens !== undefined ? { max_tokens: set.maxTokens } : {}),
    ...(set.topP !== undefined ? { top_p: set.topP } : {}),
  };
}

/** Where AI 写作 keeps its settings between runs of the program. */
export const WRITING_SAMPLING_KEY = "tarnis.writing.sampling.v1";

export function loadSampling(storage: Pick<Storage, "getItem">, key: string): Sampling {
  try {
    return readSampling(JSON.parse(storage.getItem(key) ?? "{}"));
  } catch {
    return {};
  }
}

export function saveSampling(storage: Pick<Storage, "setItem">, key: string, sampling: Sampling): void {
  storage.setItem(key, JSON.stringify(readSampling(sampling)));
}
