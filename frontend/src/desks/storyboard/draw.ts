// Pictures of storyboard frames: the live view's extras (guides, caption) and still images.

import { DEFAULT_ENVIRONMENT } from "../block-world";
import { drawFrame, type Frame } from "../SceneCanvas";
import { viewAt } from "./motion";
import { EFFECT_TINTS, type Material, type StoryFrame } from "./frames";
import type { Box } from "../render3d";
import { sceneBoxes, type SornScene } from "./scene";

export function environmentOf(scene: SornScene) {
  return { ...DEFAULT_ENVIRONMENT, sky: scene.sky, ambient: scene.sky === "night" ? 0.3 : DEFAULT_ENVIRONMENT.ambient };
}

function drawGuides(ctx: CanvasRenderingContext2D, frame: StoryFrame): void {
  const { width: w, height: h } = ctx.canvas;
  ctx.save();
  ctx.strokeStyle = "rgba(255,255,255,0.55)";
  ctx.lineWidth = Math.max(1, w / 800);
  ctx.setLineDash([8, 6]);
  ctx.beginPath();
  if (frame.composition === "thirds") {
    for (const k of [1 / 3, 2 / 3]) {
      ctx.moveTo(w * k, 0);
      ctx.lineTo(w * k, h);
      ctx.moveTo(0, h * k);
      ctx.lineTo(w, h * k);
    }
  } else if (frame.composition === "center") {
    ctx.moveTo(w / 2, 0);
    ctx.lineTo(w / 2, h);
    ctx.moveTo(0, h / 2);
    ctx.lineTo(w, h / 2);
  } else if (frame.composition === "diagonal") {
    ctx.moveTo(0, 0);
    ctx.lineTo(w, h);
    ctx.moveTo(w, 0);
    ctx.lineTo(0, h);
  }
  ctx.stroke();
  ctx.restore();
}

function tint(ctx: CanvasRenderingContext2D, frame: StoryFrame): void {
  const look = EFFECT_TINTS[frame.effect];
  if (!look) return;
  ctx.save();
  ctx.globalCompositeOperation = look.mode;
  ctx.fillStyle = look.color;
  ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.restore();
}

function drawCaption(ctx: CanvasRenderingContext2D, frame: StoryFrame): void {
  const text = [frame.title, frame.note].filter((part) => part.trim() !== "").join(" · ");
  if (!text) return;
  const { width: w, height: h } = ctx.canvas;
  const size = Math.max(12, Math.round(h / 24));
  ctx.save();
  ctx.font = `${size}px sans-serif`;
  ctx.textAlign = "center";
  ctx.textBaseline = "bottom";
  ctx.fillStyle = "rgba(0,0,0,0.55)";
  ctx.fillRect(0, h - size * 1.8, w, size * 1.8);
  ctx.fillStyle = "#fff";
  ctx.fillText(text, w / 2, h - size * 0.4, w * 0.94);
  ctx.restore();
}

function inMaterial(boxes: Box[], material: Material): Box[] {
  if (material === "color") return boxes;
  return boxes.map((box, i) => {
    // The floor (first box) keeps its tone so that the props stand out from it.
    if (i === 0) return box;
    if (material === "clay") return { ...box, color: "#e7e5e4" };
    const n = parseInt(box.color.slice(1), 16);
    const luminance = 0.299 * ((n >> 16) & 255) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255);
    const ink = Math.round(40 + (luminance / 255) * 150);
    return { ...box, color: `#${ink.toString(16).padStart(2, "0").repeat(3)}` };
  });
}

/** What the canvas shows of a frame at fraction `f` of its move; guides only while editing. */
export function storyFramePicture(frame: StoryFrame, f: number, editing: boolean): Frame {
  return {
    boxes: inMaterial(sceneBoxes(frame.scene, f), frame.material),
    view: viewAt(frame.from, frame.to, f),
    environment: environmentOf(frame.scene),
    overlay: (ctx) => {
      tint(ctx, frame);
      if (editing && frame.layers.guides) drawGuides(ctx, frame);
      if (frame.layers.caption) drawCaption(ctx, frame);
    },
  };
}

/** A still of the frame's first moment as a PNG data URL. */
export function frameImage(frame: StoryFrame, width = 1920, height = 1080): string {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  drawFrame(canvas.getContext("2d")!, storyFramePicture(frame, 0, false));
  return canvas.toDataURL("image/png");
}
