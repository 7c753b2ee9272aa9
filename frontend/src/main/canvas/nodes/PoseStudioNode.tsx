// A pose-studio node: the pose reference applied in the pose studio, its people and size, the extra prompt
// and the number of images; the studio opens over the canvas from here.

import { memo, useContext, useState } from "react";
import type { NodeProps } from "@xyflow/react";
import { DEFAULT_IMAGE_COUNT, poseRecordOf } from "../../../desks/pose-studio/protocol";
import { LanguageContext } from "../../i18n";
import { ActionButton, ImagePreview, NodeFrame, NumberInput, TextArea, numberField, textField, useNodeGraph } from "./NodeFrame";
import { PoseStudioFrame } from "./PoseStudioFrame";

const TEXTS = {
  zh: {
    edit: "编辑姿势",
    noPose: "还没有姿势，打开姿势台摆一个。",
    people: "人",
    extraPrompt: "附加提示词",
    imageCount: "出图数量",
    close: "关闭姿势台",
  },
  en: {
    edit: "Edit pose",
    noPose: "No pose yet: open the pose studio to set one.",
    people: "people",
    extraPrompt: "Extra prompt",
    imageCount: "Images",
    close: "Close the pose studio",
  },
};

function PoseStudioNodeView({ id, type, data, selected }: NodeProps) {
  const t = TEXTS[useContext(LanguageContext) === "en" ? "en" : "zh"];
  const { update, self } = useNodeGraph(id);
  const [editing, setEditing] = useState(false);
  const pose = poseRecordOf(data);
  const width = numberField(data, "poseImageWidth", 0);
  const height = numberField(data, "poseImageHeight", 0);

  return (
    <NodeFrame type={type as string} selected={selected}>
      {pose ? (
        <>
          <ImagePreview source={pose.poseReference} alt="pose reference" />
          <p className="text-xs text-stone-400" data-testid="pose-summary">
            {numberField(data, "personCount", 0)} {t.people}
            {width > 0 && height > 0 ? ` · ${width} × ${height}` : ""}
          </p>
        </>
      ) : (
        <p className="text-xs text-stone-400">{t.noPose}</p>
      )}
      <TextArea label={t.extraPrompt} value={textField(data, "extraPrompt")} onChange={(extraPrompt) => update({ extraPrompt })} />
      <NumberInput
        label={t.imageCount}
        value={numberField(data, "imageCount", DEFAULT_IMAGE_COUNT)}
        min={1}
        max={8}
        onChange={(imageCount) => update({ imageCount: Math.min(8, Math.max(1, Math.round(imageCount) || DEFAULT_IMAGE_COUNT)) })}
      />
      <ActionButton onClick={() => setEditing(true)}>{t.edit}</ActionButton>
      {editing && (
        <PoseStudioFrame nodeData={() => self()?.data ?? data} update={update} close={() => setEditing(false)} closeLabel={t.close} />
      )}
    </NodeFrame>
  );
}

export const PoseStudioNode = memo(PoseStudioNodeView);
