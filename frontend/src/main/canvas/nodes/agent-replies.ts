// The relay's public agent templates and agent output types, read in the shapes it uses (lists bare or
// under a usual name, inside `data` or not), and what an agent's result becomes on the canvas.

import { listIn, payloadOf } from "../../account/relay-replies";

export type AgentOutputType = "text" | "image_prompt" | "script";

export interface AgentTemplate {
  id: string;
  name: string;
  description: string;
  /** The template's prompt; "{{input}}" marks where the node's input goes. */
  content: string;
  /** The output type the template names itself, when it does. */
  outputType: string | null;
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === "object" && !Array.isArray(value);
const firstText = (o: Record<string, unknown>, ...keys: string[]) =>
  keys.map((key) => o[key]).find((value): value is string => typeof value === "string" && value.trim() !== "");

export function readAgentTemplates(reply: unknown): AgentTemplate[] {
  return listIn(reply, ["templates", "items", "list"]).flatMap((entry) => {
    if (!isObject(entry)) return [];
    const id = firstText(entry, "id", "template_key", "templateKey", "key") ?? firstText(entry, "name", "title");
    const content = firstText(entry, "content", "prompt", "template") ?? "";
    if (!id) return [];
    return [
      {
        id,
        name: firstText(entry, "name", "title") ?? id,
        description: firstText(entry, "description", "desc") ?? "",
        content,
        outputType: firstText(entry, "output_type", "outputType", "type") ?? null,
      },
    ];
  });
}

const ALIASES: Record<string, AgentOutputType> = {
  text: "text",
  image_prompt: "image_prompt",
  imageprompt: "image_prompt",
  image: "image_prompt",
  prompt: "image_prompt",
  script: "script",
  screenplay: "script",
};

/** One of the three output types; anything unknown is text. */
export function normalOutputType(value: string | null | undefined): AgentOutputType {
  return ALIASES[(value ?? "").trim().toLowerCase().replace(/[-\s]/g, "_")] ?? "text";
}

/**
 * The output type of a template as the relay's output-type reply gives it: its entry in a map by
 * template (under `templates` or at the top), else the template's own, else text.
 */
export function agentOutputType(reply: unknown, template: AgentTemplate): AgentOutputType {
  const payload = payloadOf(reply);
  const maps = [payload.templates, payload.mapping, payload].filter(isObject);
  for (const map of maps) {
    const found = map[template.id];
    if (typeof found === "string") return normalOutputType(found);
    if (isObject(found)) {
      const type = firstText(found, "output_type", "outputType", "type", "key");
      if (type) return normalOutputType(type);
    }
  }
  return normalOutputType(template.outputType);
}

/** The template's prompt with the node's input in place of "{{input}}", else after it. */
export function agentPrompt(template: AgentTemplate, input: string): string {
  const text = input.trim();
  if (!template.content.trim()) return text;
  if (template.content.includes("{{input}}")) return template.content.split("{{input}}").join(text);
  return [template.content.trim(), text].filter((part) => part !== "").join("\n\n");
}

/** The node an agent's result becomes: a note, an image node with the prompt, or a text node with the script. */
export function nodeForAgentResult(type: AgentOutputType, result: string): { type: string; data: Record<string, unknown> } {
  if (type === "image_prompt") return { type: "imageNode", data: { prompt: result } };
  if (type === "script") return { type: "aiTextNode", data: { prompt: "", text: result } };
  return { type: "textAnnotationNode", data: { text: result } };
}
