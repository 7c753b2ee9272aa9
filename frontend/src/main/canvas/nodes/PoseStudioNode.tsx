// A pose-studio node: the pose reference applied in the pose studio, its people and size, the extra prompt
// and the number of images; the studio opens over the canvas from here.

import { memo, useState } from "react";
import type { NodeProps } from "@xyflow/react";
import { DEFAULT_IMAGE_COUNT, poseRecordOf } from "../../../desks/pose-studio/protocol";
import { errorText } from "../../../api/page-api";
import { persistImageSource } from "../../../api/image-processing";
import { ActionButton, ImagePreview, NodeFrame, NumberInput, TextArea, numberField, textField, useNodeGraph, useProjectPlace, type NodeData } from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { PoseStudioFrame } from "./PoseStudioFrame";

const MAX_IMAGE_COUNT = 8;

function PoseStudioNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, self } = useNodeGraph(id);
  const [editing, setEditing] = useState(false);
  const place = useProjectPlace();
  const pose = poseRecordOf(data);

  // An applied pose's reference is also kept as an image file, named in the node's image fields: the
  // node hands it on as its image, and the project's clean-up keeps the files its nodes name there.
  const applied = (patch: NodeData) => {
    update(patch);
    const reference = poseRecordOf(patch)?.poseReference;
    if (!reference) return;
    persistImageSource(reference, place).then(
      (path) => poseRecordOf(self()?.data ?? {})?.poseReference === reference && update({ imageUrl: path, previewImageUrl: path }),
      (error) => console.warn("the pose reference could not be stored as a file:", errorText(error)),
    );
  };
  const width = numberField(data, "poseImageWidth", 0);
  const height = numberField(data, "poseImageHeight", 0);

  return (
    <NodeFrame type={type as string} selected={selected}>
      {pose ? (
        <>
          <ImagePreview source={pose.poseReference} alt="pose reference" />
          <p className="text-xs text-stone-400" data-testid="pose-summary">
            {numberField(data, "personCount", 0)} {t("posePeople")}
            {width > 0 && height > 0 ? ` · ${width} × ${height}` : ""}
          </p>
        </>
      ) : (
        <p className="text-xs text-stone-400">{t("poseNone")}</p>
      )}
      <TextArea label={t("poseExtraPrompt")} value={textField(data, "extraPrompt")} onChange={(extraPrompt) => update({ extraPrompt })} />
      <NumberInput
        label={t("poseImageCount")}
        value={numberField(data, "imageCount", DEFAULT_IMAGE_COUNT)}
        min={1}
        max={MAX_IMAGE_COUNT}
        onChange={(imageCount) => update({ imageCount })}
      />
      <ActionButton onClick={() => setEditing(true)}>{t("poseEdit")}</ActionButton>
      {editing && (
        <PoseStudioFrame nodeData={() => self()?.data ?? data} update={applied} close={() => setEditing(false)} closeLabel={t("poseClose")} />
      )}
    </NodeFrame>
  );
}

export const PoseStudioNode = memo(PoseStudioNodeView);
