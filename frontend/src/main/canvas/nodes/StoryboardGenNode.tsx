// Storyboard generation: a sheet of storyboard frames drawn by the image model from the shots (the script
// or shot plan wired in, then the node's own text) and the number of frames; the sheet keeps its grid and
// frame notes inside it and is handed to a storyboard node wired after it, which splits it.

import { memo } from "react";
import type { Node, NodeProps } from "@xyflow/react";
import { generateImage } from "../../../api/generation";
import { embedStoryboardImageMetadata } from "../../../api/image-processing";
import { errorText } from "../../../api/page-api";
import { getAvailableImageModels } from "../../../api/relay-ai";
import { shotLines } from "./blueprint";
import { withUpstreamText } from "./handed-on";
import { ASPECT_RATIOS, storedImage } from "./generated-image";
import {
  ActionButton,
  ImagePreview,
  ModelSelect,
  NodeFrame,
  SecondaryButton,
  Select,
  TextArea,
  numberField,
  textField,
  useAction,
  useNodeGraph,
  useProjectPlace,
} from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { useProductPlacement } from "./product-placement";
import { FRAME_COUNTS, sheetGrid, sheetPrompt, sheetSize } from "./storyboard-sheet";

function StoryboardGenNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph, self, add } = useNodeGraph(id);
  const place = useProjectPlace();
  const placeBeside = useProductPlacement();
  const { busy, error, notice, run } = useAction();
  const frames = numberField(data, "frameCount", 9);
  const frameRatio = textField(data, "aspectRatio", "16:9");
  const imageUrl = textField(data, "imageUrl");

  const generate = () =>
    run(t("generating"), async () => {
      const { nodes, edges } = graph();
      const shots = shotLines(withUpstreamText(id, nodes, edges, textField(data, "prompt")));
      if (shots.length === 0) throw new Error(t("storyboardShots"));
      const grid = sheetGrid(frames);
      const { size, aspectRatio } = sheetSize(grid, frameRatio);
      const source = await generateImage({
        prompt: sheetPrompt(shots, frames, frameRatio),
        model: textField(data, "model"),
        size,
        aspect_ratio: aspectRatio,
        reference_images: [],
      });
      const stored = await storedImage(source, place);
      const frameNotes = shots.slice(0, frames);
      // The sheet carries its grid and notes, so a storyboard node reads them from the image itself.
      let sheet = String(stored.imageUrl);
      try {
        sheet = await embedStoryboardImageMetadata(sheet, { gridRows: grid.rows, gridCols: grid.cols, frameNotes }, place);
      } catch (failure) {
        console.warn("the storyboard sheet keeps no grid inside it:", errorText(failure));
      }
      // The frame ratio the user chose stays; the sheet's own ratio is not the frames'.
      update({ imageUrl: sheet, previewImageUrl: stored.previewImageUrl, rows: grid.rows, cols: grid.cols, frameNotes: frameNotes.join("\n") });
    });

  // A storyboard node after the sheet, set to the grid the sheet was drawn in and its notes, ready to split it.
  const handOn = () => {
    const source = self();
    if (!source) return;
    const grid = sheetGrid(frames);
    const node = {
      id: `storyboardNode-${crypto.randomUUID()}`,
      type: "storyboardNode",
      position: placeBeside(source, "storyboardNode"),
      data: { rows: numberField(data, "rows", grid.rows), cols: numberField(data, "cols", grid.cols), frameNotes: textField(data, "frameNotes") },
    } as Node;
    add([node], [{ id: `${id}->${node.id}`, source: id, target: node.id }]);
  };

  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} notice={notice}>
      <TextArea label={t("storyboardShots")} rows={4} value={textField(data, "prompt")} onChange={(prompt) => update({ prompt })} />
      <div className="flex gap-2">
        <Select
          label={t("frameCount")}
          value={String(frames)}
          options={FRAME_COUNTS.map((count): [string, string] => [String(count), `${count} ${t("frames")}`])}
          onChange={(value) => update({ frameCount: Number(value) })}
        />
        <Select label={t("aspectRatio")} value={frameRatio} options={ASPECT_RATIOS.map((r) => [r, r])} onChange={(aspectRatio) => update({ aspectRatio })} />
      </div>
      <ModelSelect load={getAvailableImageModels} value={textField(data, "model")} onChange={(model) => update({ model })} />
      <ActionButton disabled={!!busy} onClick={() => void generate()}>
        {busy ?? t("generate")}
      </ActionButton>
      <ImagePreview source={textField(data, "previewImageUrl") || imageUrl || null} alt="storyboard sheet" />
      {imageUrl && (
        <div className="flex">
          <SecondaryButton onClick={handOn}>{t("toStoryboard")}</SecondaryButton>
        </div>
      )}
    </NodeFrame>
  );
}

export const StoryboardGenNode = memo(StoryboardGenNodeView);
