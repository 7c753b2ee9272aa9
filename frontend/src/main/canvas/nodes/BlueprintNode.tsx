// The blueprint: an episode's shot plan, each shot a description and a camera, written by hand or drafted
// by a text model from the story wired in (and the node's own brief); the plan is handed on as text to the
// storyboard generation and image nodes after it.

import { memo } from "react";
import type { NodeProps } from "@xyflow/react";
import { generateText, getAvailableTextModels } from "../../../api/relay-ai";
import { CAMERA_MOVES, DRAFT_SYSTEM_PROMPT, planText, readShotPlan, type Shot } from "./blueprint";
import { withUpstreamText } from "./handed-on";
import { ActionButton, ModelSelect, NodeFrame, SecondaryButton, TextArea, textField, useAction, useNodeGraph } from "./NodeFrame";
import { useNodeText } from "./node-texts";

const shotsOf = (data: Record<string, unknown>): Shot[] =>
  Array.isArray(data.shots)
    ? (data.shots as Array<Partial<Shot>>).map((shot) => ({ description: String(shot?.description ?? ""), camera: String(shot?.camera ?? "") }))
    : [];

const fieldClass = "min-w-0 rounded bg-stone-800 px-2 py-1 text-xs outline-none focus:ring-1 focus:ring-accent";

function BlueprintNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph } = useNodeGraph(id);
  const { busy, error, run } = useAction();
  const shots = shotsOf(data);
  // The shots and the text handed on always change together.
  const setShots = (next: Shot[]) => update({ shots: next, text: planText(next) });
  const edit = (index: number, patch: Partial<Shot>) => setShots(shots.map((shot, i) => (i === index ? { ...shot, ...patch } : shot)));

  const draft = () =>
    run(t("generating"), async () => {
      const { nodes, edges } = graph();
      const story = withUpstreamText(id, nodes, edges, textField(data, "prompt"));
      if (!story.trim()) throw new Error(t("blueprintBrief"));
      const text = await generateText({
        prompt: story,
        model: textField(data, "model"),
        system_prompt: DRAFT_SYSTEM_PROMPT,
        messages: [
          { role: "system", content: DRAFT_SYSTEM_PROMPT },
          { role: "user", content: story },
        ],
      });
      const drafted = readShotPlan(text);
      if (drafted.length === 0) throw new Error(t("nothingFound"));
      setShots(drafted);
    });

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error}>
      <TextArea label={t("blueprintBrief")} rows={2} value={textField(data, "prompt")} onChange={(prompt) => update({ prompt })} />
      <div className="flex gap-2">
        <ModelSelect load={getAvailableTextModels} value={textField(data, "model")} onChange={(model) => update({ model })} />
        <span className="shrink-0">
          <ActionButton disabled={!!busy} onClick={() => void draft()}>
            {busy ?? t("blueprintDraft")}
          </ActionButton>
        </span>
      </div>
      <ol className="flex flex-col gap-1" data-testid="blueprint-shots">
        {shots.map((shot, index) => (
          <li key={index} className="flex items-center gap-1">
            <span className="w-5 text-right text-xs text-stone-500">{index + 1}</span>
            <input
              className={`${fieldClass} flex-1`}
              aria-label={`${t("shotDescription")} ${index + 1}`}
              placeholder={t("shotDescription")}
              value={shot.description}
              onChange={(e) => edit(index, { description: e.target.value })}
            />
            <input
              className={`${fieldClass} w-20`}
              list="blueprint-camera-moves"
              aria-label={`${t("shotCamera")} ${index + 1}`}
              placeholder={t("shotCamera")}
              value={shot.camera}
              onChange={(e) => edit(index, { camera: e.target.value })}
            />
            <button className="text-xs text-red-400" aria-label={`${t("remove")} ${index + 1}`} onClick={() => setShots(shots.filter((_, i) => i !== index))}>
              ×
            </button>
          </li>
        ))}
      </ol>
      <datalist id="blueprint-camera-moves">
        {CAMERA_MOVES.map((move) => (
          <option key={move} value={move} />
        ))}
      </datalist>
      <div className="flex">
        <SecondaryButton onClick={() => setShots([...shots, { description: "", camera: "" }])}>+ {t("addShot")}</SecondaryButton>
      </div>
    </NodeFrame>
  );
}

export const BlueprintNode = memo(BlueprintNodeView);
