// An episode sub-canvas: an episode's own canvas, entered from here and left by the bar above it; the
// node shows the episode's title and the pictures its canvas keeps.

import { memo, useContext } from "react";
import type { NodeProps } from "@xyflow/react";
import { SubCanvasContext, subCanvasOf } from "../sub-canvas";
import { ActionButton, ImagePreview, NodeFrame, NumberInput, TextInput, numberField, textField, useNodeGraph } from "./NodeFrame";
import { useNodeText } from "./node-texts";

const SHOWN_FRAMES = 4;

function EpisodeNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { enter } = useContext(SubCanvasContext);
  const { update } = useNodeGraph(id);
  const content = subCanvasOf({ id, data });
  const frames = Array.isArray(data.frames) ? (data.frames as Array<{ imageUrl?: string; previewImageUrl?: string }>) : [];
  return (
    <NodeFrame type={type as string} selected={selected} width="w-72">
      <TextInput label={t("episodeTitle")} value={textField(data, "title")} onChange={(title) => update({ title })} />
      <NumberInput label={t("episodeNumber")} value={numberField(data, "episode", 1)} min={1} onChange={(episode) => update({ episode })} />
      <p className="text-xs text-stone-400" data-testid="episode-summary">
        {content.nodes.length} {t("episodeNodes")} · {frames.length} {t("episodeImages")}
      </p>
      {frames.length > 0 && (
        <div className="grid grid-cols-2 gap-1">
          {frames.slice(0, SHOWN_FRAMES).map((frame, index) => (
            <ImagePreview key={index} source={frame.previewImageUrl ?? frame.imageUrl ?? null} alt={`${index + 1}`} />
          ))}
        </div>
      )}
      <ActionButton onClick={() => enter(id)}>{t("enterEpisode")}</ActionButton>
    </NodeFrame>
  );
}

export const EpisodeNode = memo(EpisodeNodeView);
