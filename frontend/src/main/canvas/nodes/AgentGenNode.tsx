// Agent generation: one of the relay's public agent templates run on the node's input (its own text after
// any text wired in) by a text model; the result lands beside the node as a node of the template's output
// type (a note, an image node's prompt or a script), wired from it.

import { memo, useEffect, useState } from "react";
import type { Node, NodeProps } from "@xyflow/react";
import { errorText } from "../../../api/page-api";
import { generateText, getAgentOutputType, getAvailableTextModels, getPublicAgentTemplates } from "../../../api/relay-ai";
import { agentOutputType, agentPrompt, nodeForAgentResult, readAgentTemplates, type AgentTemplate } from "./agent-replies";
import { withUpstreamText } from "./handed-on";
import { ActionButton, ModelSelect, NodeFrame, Select, TextArea, textField, useAction, useNodeGraph } from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { useProductPlacement } from "./product-placement";

function useAgentTemplates(): { templates: AgentTemplate[]; failure: string | null } {
  const [templates, setTemplates] = useState<AgentTemplate[]>([]);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    getPublicAgentTemplates().then(
      (reply) => current && setTemplates(readAgentTemplates(reply)),
      (error) => current && setFailure(errorText(error)),
    );
    return () => {
      current = false;
    };
  }, []);
  return { templates, failure };
}

function AgentGenNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph, self, add } = useNodeGraph(id);
  const placeBeside = useProductPlacement();
  const { templates, failure } = useAgentTemplates();
  const { busy, error, notice, run } = useAction();
  const templateId = textField(data, "templateId");
  const chosen = templates.find((each) => each.id === templateId) ?? null;

  const generate = () =>
    run(t("generating"), async () => {
      if (!chosen) throw new Error(t("agentTemplate"));
      const { nodes, edges } = graph();
      const input = withUpstreamText(id, nodes, edges, textField(data, "prompt"));
      const prompt = agentPrompt(chosen, input);
      if (!prompt.trim()) throw new Error(t("prompt"));
      // Without the relay's word the template's own output type holds.
      const types = await getAgentOutputType().catch((failure) => {
        console.warn("get_agent_output_type failed:", errorText(failure));
        return null;
      });
      const outputType = agentOutputType(types, chosen);
      const model = textField(data, "model");
      const result = await generateText({ prompt, model, messages: [{ role: "user", content: prompt }] });
      update({ text: result, outputType });
      const source = self();
      if (!source) return;
      const made = nodeForAgentResult(outputType, result);
      const node = {
        id: `${made.type}-${crypto.randomUUID()}`,
        type: made.type,
        position: placeBeside(source, made.type),
        data: made.data,
      } as Node;
      add([node], [{ id: `${id}->${node.id}`, source: id, target: node.id }]);
      return `${t("agentPlaced")}${t(`agentOutput_${outputType}`)}`;
    });

  const options: Array<[string, string]> = [["", t("agentTemplate")], ...templates.map((each): [string, string] => [each.id, each.name])];
  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error ?? failure} notice={notice}>
      <Select label={t("agentTemplate")} value={templateId} options={options} onChange={(value) => update({ templateId: value })} />
      {chosen?.description && <p className="text-xs text-stone-400">{chosen.description}</p>}
      <TextArea label={t("agentInput")} value={textField(data, "prompt")} onChange={(prompt) => update({ prompt })} />
      <ModelSelect load={getAvailableTextModels} value={textField(data, "model")} onChange={(model) => update({ model })} />
      <ActionButton disabled={!!busy || !chosen} onClick={() => void generate()}>
        {busy ?? t("generate")}
      </ActionButton>
      {textField(data, "text") && <TextArea label={t("output")} rows={4} value={textField(data, "text")} onChange={(text) => update({ text })} />}
    </NodeFrame>
  );
}

export const AgentGenNode = memo(AgentGenNodeView);
