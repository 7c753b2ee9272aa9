// What a frame draws over its 3D render, as Konva shapes: its drawn items, the caption bar of its title
// and note, and the composition guide. The editor shows these same shapes live (react-konva); pictures
// of frames (thumbnails, the library, the ZIP) draw them offscreen here, so both look the same.

import Konva from "konva";
import { FRAME_HEIGHT, FRAME_WIDTH, type Composition, type FrameItem, type StoryFrame } from "./frames";

export type ShapeKind = "Line" | "Arrow" | "Rect" | "Ellipse" | "Text";

export interface ShapeSpec {
  kind: ShapeKind;
  config: Record<string, unknown>;
}

/** The Konva shape of a drawn item; its id is the item's. */
export function itemShape(item: FrameItem): ShapeSpec {
  const common = { id: item.id, x: item.x, y: item.y, rotation: item.rotation, scaleX: item.scaleX, scaleY: item.scaleY };
  switch (item.kind) {
    case "stroke":
      return { kind: "Line", config: { ...common, points: item.points, stroke: item.color, strokeWidth: item.strokeWidth, lineCap: "round", lineJoin: "round", tension: 0.4, hitStrokeWidth: 24 } };
    case "arrow":
      return {
        kind: "Arrow",
        config: { ...common, points: item.points, stroke: item.color, fill: item.color, strokeWidth: item.strokeWidth, pointerLength: 8 + (item.strokeWidth ?? 6) * 3, pointerWidth: 8 + (item.strokeWidth ?? 6) * 3, hitStrokeWidth: 24 },
      };
    case "rect":
      return { kind: "Rect", config: { ...common, width: item.width, height: item.height, stroke: item.color, strokeWidth: item.strokeWidth } };
    case "ellipse":
      // An ellipse is placed by its centre; the item keeps its top left corner like a rectangle.
      return {
        kind: "Ellipse",
        config: { ...common, offsetX: -(item.width ?? 0) / 2, offsetY: -(item.height ?? 0) / 2, radiusX: (item.width ?? 0) / 2, radiusY: (item.height ?? 0) / 2, stroke: item.color, strokeWidth: item.strokeWidth },
      };
    default:
      return {
        kind: "Text",
        config: { ...common, text: item.text, fontSize: item.fontSize, fill: item.color, fontFamily: "sans-serif", fontStyle: "bold", stroke: "#000000", strokeWidth: Math.max(1, (item.fontSize ?? 48) / 24), fillAfterStrokeEnabled: true },
      };
  }
}

/** The caption bar of the frame's title and note along the bottom (nothing when both are blank). */
export function captionBar(frame: Pick<StoryFrame, "title" | "note">): ShapeSpec[] {
  const text = [frame.title, frame.note].filter((part) => part.trim() !== "").join(" · ");
  if (!text) return [];
  const size = Math.round(FRAME_HEIGHT / 24);
  const height = size * 1.8;
  return [
    { kind: "Rect", config: { x: 0, y: FRAME_HEIGHT - height, width: FRAME_WIDTH, height, fill: "rgba(0,0,0,0.55)", listening: false } },
    {
      kind: "Text",
      config: { x: FRAME_WIDTH * 0.03, y: FRAME_HEIGHT - height, width: FRAME_WIDTH * 0.94, height, text, fontSize: size, fill: "#ffffff", align: "center", verticalAlign: "middle", wrap: "none", ellipsis: true, fontFamily: "sans-serif", listening: false },
    },
  ];
}

/** The composition guide's lines. */
export function guideLines(composition: Composition): ShapeSpec[] {
  const w = FRAME_WIDTH;
  const h = FRAME_HEIGHT;
  const segments: number[][] =
    composition === "thirds"
      ? [
          [w / 3, 0, w / 3, h],
          [(2 * w) / 3, 0, (2 * w) / 3, h],
          [0, h / 3, w, h / 3],
          [0, (2 * h) / 3, w, (2 * h) / 3],
        ]
      : composition === "center"
        ? [
            [w / 2, 0, w / 2, h],
            [0, h / 2, w, h / 2],
          ]
        : composition === "diagonal"
          ? [
              [0, 0, w, h],
              [w, 0, 0, h],
            ]
          : [];
  return segments.map((points) => ({ kind: "Line", config: { points, stroke: "rgba(255,255,255,0.6)", strokeWidth: 2, dash: [16, 12], listening: false } }));
}

const SHAPES: Record<ShapeKind, new (config: Record<string, unknown>) => Konva.Shape> = {
  Line: Konva.Line,
  Arrow: Konva.Arrow,
  Rect: Konva.Rect,
  Ellipse: Konva.Ellipse,
  Text: Konva.Text,
};

/**
 * The whole frame as a picture of `width` × `height`: the 3D render (when its layer shows), then the
 * drawings and the captions. Guides belong to editing and are never in a picture. `overlay`: only what
 * is drawn over the render, on a clear picture (the motion player lays it over its live view).
 */
export function composeFrame(frame: StoryFrame, render: HTMLCanvasElement | null, width = FRAME_WIDTH, height = FRAME_HEIGHT, overlay = false): HTMLCanvasElement {
  const container = document.createElement("div");
  const stage = new Konva.Stage({ container, width, height });
  try {
    const scale = { x: width / FRAME_WIDTH, y: height / FRAME_HEIGHT };
    if (!overlay) {
      const base = new Konva.Layer({ scale, listening: false });
      if (frame.layers.render && render) base.add(new Konva.Image({ image: render, width: FRAME_WIDTH, height: FRAME_HEIGHT }));
      else base.add(new Konva.Rect({ width: FRAME_WIDTH, height: FRAME_HEIGHT, fill: "#292524" }));
      stage.add(base);
    }
    for (const layer of ["drawings", "captions"] as const) {
      if (!frame.layers[layer]) continue;
      const drawn = new Konva.Layer({ scale, listening: false });
      const specs = [...(layer === "captions" ? captionBar(frame) : []), ...frame.items.filter((i) => i.layer === layer).map(itemShape)];
      for (const spec of specs) drawn.add(new SHAPES[spec.kind](spec.config));
      stage.add(drawn);
    }
    return stage.toCanvas({ pixelRatio: 1 });
  } finally {
    stage.destroy();
  }
}
