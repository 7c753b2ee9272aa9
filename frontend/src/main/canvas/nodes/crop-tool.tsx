// The crop tool on a node's image: the picture drawn on a Konva stage with a rectangle at the chosen
// aspect ratio that the user drags and resizes by its corners; the rectangle's pixels in the full image
// are what the crop sends. A picture on disk is opened whole by the back end.

import { useEffect, useRef, useState } from "react";
import { Image as KonvaImage, Layer, Rect, Stage, Transformer } from "react-konva";
import type Konva from "konva";
import { cropImageSource, loadImage } from "../../../api/image-processing";
import { errorText } from "../../../api/page-api";
import { CROP_RATIOS, centredCrop, cropFromScreen, screenFromCrop, type CropRect } from "./crop";
import { localPathOf } from "./media-url";
import { SecondaryButton, Select, useAction, useDisplayUrl } from "./NodeFrame";
import { useNodeText } from "./node-texts";
import { usePlainError } from "../../i18n";

/** The longest side of the stage the picture is drawn on. */
const STAGE_SIDE = 256;
const ACCENT = "#D4483B";

/** The picture as an element the stage can draw: a file on disk as the back end reads it whole. */
function usePicture(source: string): { picture: HTMLImageElement | null; failure: string | null } {
  const local = localPathOf(source);
  const shown = useDisplayUrl(local ? null : source, "image");
  const [address, setAddress] = useState<string | null>(null);
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!local) return setAddress(shown);
    let current = true;
    loadImage(local).then(
      (dataUrl) => current && setAddress(dataUrl),
      (error) => current && setFailure(errorText(error)),
    );
    return () => {
      current = false;
    };
  }, [local, shown]);

  useEffect(() => {
    if (!address) return;
    const element = new window.Image();
    element.onload = () => setPicture(element);
    element.onerror = () => setFailure("the image cannot be loaded");
    element.src = address;
  }, [address]);

  return { picture, failure };
}

interface Props {
  source: string;
  onCropped: (path: string) => void;
}

/** The crop button, and the crop tool once it is opened. */
export function CropControl({ source, onCropped }: Props) {
  const t = useNodeText();
  const [open, setOpen] = useState(false);
  if (!open) {
    return (
      <div className="flex">
        <SecondaryButton onClick={() => setOpen(true)}>{t("crop")}…</SecondaryButton>
      </div>
    );
  }
  return (
    <CropTool
      source={source}
      onCropped={(path) => {
        setOpen(false);
        onCropped(path);
      }}
      onClose={() => setOpen(false)}
    />
  );
}

function CropTool({ source, onCropped, onClose }: Props & { onClose: () => void }) {
  const t = useNodeText();
  const plain = usePlainError();
  const { picture, failure } = usePicture(source);
  const [ratio, setRatio] = useState("1:1");
  const [crop, setCrop] = useState<CropRect | null>(null);
  const rect = useRef<Konva.Rect>(null);
  const handles = useRef<Konva.Transformer>(null);
  const { busy, error, run } = useAction();

  const width = picture?.naturalWidth ?? 0;
  const height = picture?.naturalHeight ?? 0;
  const scale = width > 0 && height > 0 ? Math.min(STAGE_SIDE / width, STAGE_SIDE / height) : 0;

  // A new picture or ratio starts again from the largest centred cut.
  useEffect(() => {
    if (width > 0 && height > 0) setCrop(centredCrop(width, height, ratio));
  }, [width, height, ratio]);

  useEffect(() => {
    if (rect.current && handles.current) {
      handles.current.nodes([rect.current]);
      handles.current.getLayer()?.batchDraw();
    }
  }, [crop !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  // Whatever the user did to the rectangle on screen, the crop it names (inside the image, at the ratio).
  const follow = (node: Konva.Rect) => {
    const next = cropFromScreen(
      { x: node.x(), y: node.y(), width: node.width() * node.scaleX(), height: node.height() * node.scaleY() },
      scale,
      width,
      height,
      ratio,
    );
    node.scale({ x: 1, y: 1 });
    if (next) {
      setCrop(next);
      node.position({ x: next.cropX * scale, y: next.cropY * scale });
    }
  };

  const apply = () =>
    run(t("crop"), async () => {
      if (!crop) throw new Error(t("noImage"));
      onCropped(await cropImageSource({ source, aspectRatio: ratio, ...crop }));
    });

  const shown = crop ? screenFromCrop(crop, scale) : null;
  return (
    <div className="flex flex-col gap-2" data-testid="crop-tool">
      {failure && <span className="text-xs text-red-400">{plain(failure)}</span>}
      {picture && shown && (
        <Stage width={Math.round(width * scale)} height={Math.round(height * scale)} className="self-center">
          <Layer>
            <KonvaImage image={picture} width={width * scale} height={height * scale} opacity={0.55} />
            <Rect
              ref={rect}
              {...shown}
              stroke={ACCENT}
              strokeWidth={2}
              fill="rgba(255,255,255,0.12)"
              draggable
              dragBoundFunc={(position) => ({
                x: Math.min(Math.max(0, position.x), width * scale - shown.width),
                y: Math.min(Math.max(0, position.y), height * scale - shown.height),
              })}
              onDragEnd={(event) => follow(event.target as Konva.Rect)}
              onTransformEnd={(event) => follow(event.target as Konva.Rect)}
            />
            <Transformer
              ref={handles}
              keepRatio
              ignoreStroke
              rotateEnabled={false}
              flipEnabled={false}
              enabledAnchors={["top-left", "top-right", "bottom-left", "bottom-right"]}
              // A resize that would leave the picture or shrink to nothing is not taken.
              boundBoxFunc={(before, after) =>
                after.width < 4 || after.x < -0.5 || after.y < -0.5 || after.x + after.width > width * scale + 0.5 || after.y + after.height > height * scale + 0.5
                  ? before
                  : after
              }
            />
          </Layer>
        </Stage>
      )}
      {crop && (
        <span className="text-center text-xs text-stone-400" data-crop={JSON.stringify(crop)}>
          {crop.cropX}, {crop.cropY} · {crop.cropWidth} × {crop.cropHeight}
        </span>
      )}
      <div className="flex items-center gap-2">
        <Select label={t("aspectRatio")} value={ratio} options={CROP_RATIOS.map((r) => [r, r])} onChange={setRatio} />
        <SecondaryButton disabled={!!busy || !crop} onClick={() => void apply()}>
          {t("crop")}
        </SecondaryButton>
        <SecondaryButton onClick={onClose}>{t("cancel")}</SecondaryButton>
      </div>
      {error && <span className="text-xs text-red-400">{plain(error)}</span>}
    </div>
  );
}
