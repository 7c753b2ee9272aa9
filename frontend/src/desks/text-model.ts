// The text model a desk asks for its AI plans, and the request it sends. The master desk and the
// storyboard desk pick a model once per page by name; the viewfinder lets the user pick and remembers it.

import { NON_STRING_PAYLOAD } from "../api/relay-ai";
import type { ChatMessage, GenerateTextRequest } from "./commands";

/** A fast general model: a deepseek one that is not a "pro", reasoning or thinking variant, if any. */
export function chooseTextModel(models: readonly string[]): string {
  if (models.length === 0) throw new Error("没有可用的文本模型");
  const deepseek = models.filter((name) => name.toLowerCase().includes("deepseek"));
  const plain = deepseek.find((name) => !/pro|reason|think/.test(name.toLowerCase()));
  return plain ?? deepseek[0] ?? models[0];
}

/** The remembered choice while it is still offered, else the first model ("" when none is offered). */
export function rememberedTextModel(models: readonly string[], remembered: string | null): string {
  if (remembered !== null && models.includes(remembered)) return remembered;
  return models[0] ?? "";
}

/** A text request to a named model. */
export type ModelRequest = GenerateTextRequest & { model: string };

export function chatMessages(systemPrompt: string, prompt: string): ChatMessage[] {
  return [
    { role: "system", content: systemPrompt },
    { role: "user", content: prompt },
  ];
}

/** The request for a whole JSON document: long replies, some freedom, JSON object format. */
export function jsonGenerationRequest(model: string, systemPrompt: string, prompt: string): ModelRequest {
  return {
    model,
    prompt,
    system_prompt: systemPrompt,
    messages: chatMessages(systemPrompt, prompt),
    temperature: 0.7,
    max_tokens: 32768,
    extra_params: { response_format: { type: "json_object" } },
  };
}

export interface TextGeneration {
  listTextModels(): Promise<string[]>;
  generateText(request: GenerateTextRequest): Promise<string>;
}

/**
 * Asks for a JSON document with the desk's rule text (or, for a desk with several rule texts, the one
 * given with the call). The model is chosen on the first call and kept for the page's life.
 */
export function jsonGenerator(calls: TextGeneration, systemPrompt: string) {
  let model: Promise<string> | null = null;
  return async (prompt: string, rules: string = systemPrompt): Promise<string> => {
    model ??= calls.listTextModels().then(chooseTextModel);
    let chosen: string;
    try {
      chosen = await model;
    } catch (error) {
      model = null; // the list may be offered later (after sign-in, a relay that recovers)
      throw error;
    }
    return textReply(calls, jsonGenerationRequest(chosen, rules, prompt));
  };
}

// The command's refusal of a reply that holds no text; it quotes the reply, which the generation road logs.
const NO_TEXT_IN_REPLY = /^missing text in response: /;

/** Every desk's text request: an empty, blank or missing reply, or one holding no text, is an error naming the model. */
export async function textReply(calls: Pick<TextGeneration, "generateText">, request: ModelRequest): Promise<string> {
  const empty = () => new Error(`模型 ${request.model} 没有返回内容`);
  let reply: string;
  try {
    reply = await calls.generateText(request);
  } catch (error) {
    // The command refuses an empty reply (or none at all, or one without text) before the desk sees it: no
    // content either way.
    const reason = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    throw reason === NON_STRING_PAYLOAD || NO_TEXT_IN_REPLY.test(reason) ? empty() : error;
  }
  if (typeof reply !== "string" || reply.trim() === "") throw empty();
  return reply;
}

/** The viewfinder's plan request: the user's own token limit and a steady temperature. */
export function planRequest(model: string, systemPrompt: string, prompt: string, maxTokens = 8192, temperature = 0.2): ModelRequest {
  return { prompt, messages: chatMessages(systemPrompt, prompt), model, max_tokens: maxTokens, temperature };
}

/**
 * Reads JSON text as a model writes it, possibly inside a Markdown code fence (also fine for plain JSON
 * files). The parser's reason quotes the text, so it is only the error's cause and never shown.
 */
export function parseJsonReply(text: string): unknown {
  try {
    return JSON.parse(text.trim().replace(/^```(?:json)?\s*/i, "").replace(/\s*```$/, ""));
  } catch (error) {
    throw new Error("不是有效的 JSON", { cause: error });
  }
}

/** A model's reply the desk cannot use; what was wrong with it is only its cause, never shown. */
export class UnreadableReply extends Error {
  constructor(cause: unknown) {
    super("AI reply unreadable", { cause });
    this.name = "UnreadableReply";
  }
}

/** Reads a model's reply with `read`: not JSON, or not the document asked for, it is a reply the desk cannot use. */
export function readReply<T>(reply: string, read: (text: string) => T): T {
  try {
    return read(reply);
  } catch (error) {
    throw new UnreadableReply(error);
  }
}
