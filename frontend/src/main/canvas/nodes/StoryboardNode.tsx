// A storyboard sheet: its image (an address, or the first image wired in) split into frames that appear
// on the canvas, merged from the frames wired in, cropped, and its grid and frame notes read from or
// written into the image.

import { memo } from "react";
import type { Node, NodeProps } from "@xyflow/react";
import {
  embedStoryboardImageMetadata,
  mergeStoryboardImages,
  readStoryboardImageMetadata,
  splitImageSource,
} from "../../../api/image-processing";
import { PRODUCT_OFFSET_X, frameBlockSize, frameNodes, mergeFrameSources, upstreamImages } from "./graph";
import { MERGE_DEFAULTS } from "./merge-payload";
import { usePlacement } from "../use-placement";
import {
  ActionButton,
  ImagePreview,
  NodeFrame,
  NumberInput,
  SecondaryButton,
  TextArea,
  TextInput,
  numberField,
  textField,
  useAction,
  useNodeGraph,
  useProjectPlace,
  useUpstreamImage,
} from "./NodeFrame";
import { CropControl } from "./UploadNode";
import { useNodeText } from "./node-texts";

const notesOf = (text: string) => text.split("\n").map((line) => line.trim());

function StoryboardNodeView({ id, type, data, selected }: NodeProps) {
  const t = useNodeText();
  const { update, graph, self, add } = useNodeGraph(id);
  const { place: placeBlock } = usePlacement();
  const place = useProjectPlace();
  const { busy, error, notice, run } = useAction();
  const rows = Math.max(1, numberField(data, "rows", 2));
  const cols = Math.max(1, numberField(data, "cols", 2));
  const imageUrl = textField(data, "imageUrl");

  const source = () => {
    const { nodes, edges } = graph();
    const found = imageUrl.trim() || upstreamImages(id, nodes, edges)[0];
    if (!found) throw new Error(t("noImage"));
    return found;
  };

  const split = () =>
    run(t("split"), async () => {
      const frames = await splitImageSource(source(), rows, cols, numberField(data, "lineThickness", 0), place);
      const node = self();
      if (!node) return;
      // The frames go as one block beside the storyboard, clear of every node on the canvas.
      const at = { x: node.position.x + PRODUCT_OFFSET_X, y: node.position.y };
      const origin = placeBlock(frameBlockSize(frames.length, cols), at);
      const made = frameNodes(node, frames, cols, origin, () => `uploadNode-${crypto.randomUUID()}`);
      add(made.nodes as Node[], made.edges);
      return `${t("splitDone")}${frames.length}`;
    });

  const merge = () =>
    run(t("merge"), async () => {
      const { nodes, edges } = graph();
      const node = self();
      if (!node) return;
      const frameSources = mergeFrameSources(node, nodes, edges);
      if (frameSources.length === 0) throw new Error(t("noImage"));
      const frameNotes = notesOf(textField(data, "frameNotes"));
      const merged = await mergeStoryboardImages(
        { ...MERGE_DEFAULTS, frameSources, rows, cols, showFrameNote: frameNotes.some((n) => n !== ""), frameNotes },
        place,
      );
      update({ imageUrl: merged.imagePath, previewImageUrl: merged.imagePath });
    });

  const readMetadata = () =>
    run(t("readMetadata"), async () => {
      const metadata = await readStoryboardImageMetadata(source());
      if (!metadata) return t("noMetadata");
      update({ rows: metadata.gridRows, cols: metadata.gridCols, frameNotes: metadata.frameNotes.join("\n") });
    });

  const writeMetadata = () =>
    run(t("writeMetadata"), async () => {
      const metadata = { gridRows: rows, gridCols: cols, frameNotes: notesOf(textField(data, "frameNotes")) };
      const path = await embedStoryboardImageMetadata(source(), metadata, place);
      update({ imageUrl: path, previewImageUrl: path });
    });

  const upstream = useUpstreamImage(id);
  const shown = textField(data, "previewImageUrl") || imageUrl || upstream;
  return (
    <NodeFrame type={type as string} selected={selected} busy={busy} error={error} notice={notice}>
      <TextInput label={t("source")} value={imageUrl} onChange={(value) => update({ imageUrl: value, previewImageUrl: "" })} />
      <ImagePreview source={shown || null} alt="storyboard" />
      <div className="flex flex-wrap gap-2">
        <NumberInput label={t("rows")} value={rows} min={1} max={12} onChange={(value) => update({ rows: value })} />
        <NumberInput label={t("cols")} value={cols} min={1} max={12} onChange={(value) => update({ cols: value })} />
        <NumberInput
          label={t("lineThickness")}
          value={numberField(data, "lineThickness", 0)}
          min={0}
          max={64}
          onChange={(value) => update({ lineThickness: value })}
        />
      </div>
      <TextArea label={t("frameNotes")} value={textField(data, "frameNotes")} onChange={(frameNotes) => update({ frameNotes })} />
      <div className="flex flex-wrap gap-2">
        <ActionButton disabled={!!busy} onClick={() => void split()}>
          {t("split")}
        </ActionButton>
        <SecondaryButton disabled={!!busy} onClick={() => void merge()}>
          {t("merge")}
        </SecondaryButton>
        <SecondaryButton disabled={!!busy} onClick={() => void readMetadata()}>
          {t("readMetadata")}
        </SecondaryButton>
        <SecondaryButton disabled={!!busy} onClick={() => void writeMetadata()}>
          {t("writeMetadata")}
        </SecondaryButton>
      </div>
      {imageUrl && <CropControl source={imageUrl} onCropped={(path) => update({ imageUrl: path, previewImageUrl: path })} />}
    </NodeFrame>
  );
}

export const StoryboardNode = memo(StoryboardNodeView);
