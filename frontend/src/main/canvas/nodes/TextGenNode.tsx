// AI text: a prompt (after any text wired in) sent to a text model, whole or streamed into the result, with
// the sampling settings the user set under 高级.

import { memo } from "react";
import type { NodeProps } from "@xyflow/react";
import { generateText, generateTextStream, getAvailableTextModels, type GenerateTextRequest } from "../../../api/relay-ai";
import { upstreamText } from "./handed-on";
import { ActionButton, ModelSelect, NodeFrame, TextArea, textField, useAction, useNodeGraph } from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { readSampling, samplingRequestKeys, type Sampling } from "../../sampling";
import { SamplingFields } from "../../ui/SamplingFields";

/** The request for a prompt and the texts wired in before it, with the sampling settings that are set. */
export function textRequest(prompt: string, upstream: string, model: string, sampling: Sampling = {}): GenerateTextRequest {
  const full = [upstream.trim(), prompt.trim()].filter((part) => part !== "").join("\n\n");
  // The command reads a model text, as for images and videos; an empty one leaves the choice to the relay.
  return { prompt: full, model, messages: [{ role: "user", content: full }], ...samplingRequestKeys(sampling) };
}

function TextGenNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, run } = useAction();
  const stream = data.stream === true;

  const generate = () =>
    run(t("generating"), async () => {
      const { nodes, edges } = graph();
      const request = textRequest(textField(data, "prompt"), upstreamText(id, nodes, edges), textField(data, "model"), readSampling(data));
      if (!request.prompt) throw new Error(t("prompt"));
      if (stream) {
        update({ text: "" });
        const text = await generateTextStream(request, (_chunk, soFar) => update({ text: soFar }));
        update({ text });
      } else {
        update({ text: await generateText(request) });
      }
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error}>
      <TextArea label={t("prompt")} value={textField(data, "prompt")} onChange={(prompt) => update({ prompt })} />
      <ModelSelect load={getAvailableTextModels} value={textField(data, "model")} onChange={(model) => update({ model })} />
      <SamplingFields
        value={readSampling(data)}
        onChange={(next) => update({ temperature: next.temperature, maxTokens: next.maxTokens, topP: next.topP })}
      />
      <label className="flex items-center gap-2 text-xs text-stone-400">
        <input type="checkbox" name="stream" checked={stream} onChange={(e) => update({ stream: e.target.checked })} />
        {t("stream")}
      </label>
      <ActionButton disabled={!!busy} onClick={() => void generate()}>
        {busy ?? t("generate")}
      </ActionButton>
      <TextArea label={t("output")} rows={6} value={textField(data, "text")} onChange={(text) => update({ text })} />
    </NodeFrame>
  );
}

export const TextGenNode = memo(TextGenNodeView);
