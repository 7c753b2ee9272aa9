// Storyboard frames: a scene seen through a camera that may move over the shot, with the frame's title,
// note, composition guide and look, and what is drawn over it (drawings, annotations and captions, in
// layers). The storyboard is kept in the page's local storage, which the desk and the tool share as they
// replace each other in the same window.

import { finite, isRecord, newId } from "../doc-checks";
import { fileStem } from "../file-names";
import { CAPTURES_SENT, type DeskMessage } from "../messages";
import type { ColourGrade, Look, View } from "../stage";
import { parseView, parseScene, type SornScene } from "./scene";
import type { Shot } from "./ai-rules";

/** A frame's picture, in pixels: what is drawn over it is placed in this space whatever size it is shown at. */
export const FRAME_WIDTH = 1920;
export const FRAME_HEIGHT = 1080;

export const COMPOSITIONS = ["none", "thirds", "center", "diagonal"] as const;
export type Composition = (typeof COMPOSITIONS)[number];
export const COMPOSITION_NAMES: Record<Composition, string> = { none: "无", thirds: "三分法", center: "中心", diagonal: "对角线" };

export const EFFECTS = ["none", "mono", "warm", "cool", "dusk"] as const;
export type Effect = (typeof EFFECTS)[number];
export const EFFECT_NAMES: Record<Effect, string> = { none: "原色", mono: "黑白", warm: "暖调", cool: "冷调", dusk: "暮色" };
/** Each effect is a colour grade over the 3D render (rows of the matrix, then the offset). */
export const EFFECT_GRADES: Record<Effect, ColourGrade | null> = {
  none: null,
  mono: { matrix: [0.299, 0.587, 0.114, 0.299, 0.587, 0.114, 0.299, 0.587, 0.114], offset: [0, 0, 0] },
  warm: { matrix: [1.1, 0.05, 0, 0.02, 1.0, 0, 0, 0, 0.8], offset: [0.04, 0.02, -0.02] },
  cool: { matrix: [0.85, 0, 0, 0, 0.98, 0.04, 0, 0.05, 1.12], offset: [-0.02, 0.01, 0.05] },
  dusk: { matrix: [0.85, 0.1, 0.05, 0.05, 0.65, 0.1, 0.1, 0.1, 0.75], offset: [0.06, 0.0, 0.05] },
};

/** How the props' surfaces are drawn: their own colours, plain clay, or ink (flat tones and outlines). */
export const MATERIALS = ["color", "clay", "ink"] as const;
export type Material = (typeof MATERIALS)[number];
export const MATERIAL_NAMES: Record<Material, string> = { color: "原色", clay: "白模", ink: "墨色" };

export const MOVES = ["static", "push", "pull", "left", "right", "rise"] as const;
export type CameraMove = (typeof MOVES)[number];
export const MOVE_NAMES: Record<CameraMove, string> = { static: "固定", push: "推", pull: "拉", left: "左移", right: "右移", rise: "升" };

/** Which layers show: the 3D render, the drawings and annotations, the captions, and the composition guide. */
export interface Layers {
  render: boolean;
  drawings: boolean;
  captions: boolean;
  guides: boolean;
}

export const ITEM_LAYERS = ["drawings", "captions"] as const;
export type ItemLayer = (typeof ITEM_LAYERS)[number];

export const ITEM_KINDS = ["stroke", "arrow", "rect", "ellipse", "text"] as const;
export type ItemKind = (typeof ITEM_KINDS)[number];

/** Something drawn over a frame, in frame pixels, moved, scaled and turned as a whole. */
export interface FrameItem {
  id: string;
  layer: ItemLayer;
  kind: ItemKind;
  x: number;
  y: number;
  /** Degrees, clockwise. */
  rotation: number;
  scaleX: number;
  scaleY: number;
  color: string;
  /** Strokes and arrows: points relative to (x, y), as x0, y0, x1, y1 … */
  points?: number[];
  /** Rectangles and ellipses. */
  width?: number;
  height?: number;
  strokeWidth?: number;
  text?: string;
  fontSize?: number;
}

export interface StoryFrame {
  id: string;
  title: string;
  note: string;
  scene: SornScene;
  from: View;
  to: View;
  /** Seconds the shot lasts in the motion preview. */
  duration: number;
  composition: Composition;
  effect: Effect;
  material: Material;
  layers: Layers;
  items: FrameItem[];
}

export const DEFAULT_LAYERS: Layers = { render: true, drawings: true, captions: true, guides: true };

/** The look of a frame's 3D render: its material as the surfaces, its effect as the grade. */
export const lookOf = (frame: Pick<StoryFrame, "material" | "effect">): Look => ({ surface: frame.material, grade: EFFECT_GRADES[frame.effect] });

export const newItemId = (): string => newId("item");

export const STORYBOARD_KEY = "tarnis.sorn.storyboard";
export const DEFAULT_FRAME_TITLE = "分镜";
/** A frame lasts from half a second to twenty, set in half seconds by the arrow keys. */
export const FRAME_DURATION = { min: 0.5, max: 20, step: 0.5 } as const;
export const clampDuration = (v: number) => Math.min(FRAME_DURATION.max, Math.max(FRAME_DURATION.min, v));

export const newFrameId = (): string => newId("frame");

/** The file a frame's image is saved as: its title made safe for any file system. */
export function frameImageName(title: string): string {
  return `${fileStem(title, DEFAULT_FRAME_TITLE)}.png`;
}

export function frameFromScene(scene: SornScene, title: string, note = ""): StoryFrame {
  const view = { ...scene.camera };
  return {
    id: newFrameId(),
    title,
    note,
    scene,
    from: view,
    to: view,
    duration: 3,
    composition: "thirds",
    effect: "none",
    material: "color",
    layers: { ...DEFAULT_LAYERS },
    items: [],
  };
}

/** Frames for the shots of a shot-list reply; a shot with a camera the desk cannot use is an error. */
export function framesFromShots(scene: SornScene, shots: readonly Shot[]): StoryFrame[] {
  return shots.map((shot, i) => {
    const from = parseView(shot.camera, `shots[${i}].camera`);
    const to = shot.cameraEnd === undefined ? from : parseView(shot.cameraEnd, `shots[${i}].cameraEnd`);
    return { ...frameFromScene({ ...scene, camera: from }, shot.title, shot.note), from, to, duration: clampDuration(shot.duration) };
  });
}

/** The end of a simple camera move from the start of the shot. */
export function moveEnd(from: View, move: CameraMove): View {
  const [px, py, pz] = from.position;
  const [tx, ty, tz] = from.target;
  const dx = tx - px;
  const dz = tz - pz;
  const flat = Math.hypot(dx, dz) || 1;
  const [fx, fz] = [dx / flat, dz / flat];
  const shift = (ax: number, ay: number, az: number): View => ({
    ...from,
    position: [px + ax, py + ay, pz + az],
    target: [tx + ax, ty + ay, tz + az],
  });
  switch (move) {
    case "push":
      return { ...from, position: [px + fx * flat * 0.4, py, pz + fz * flat * 0.4] };
    case "pull":
      return { ...from, position: [px - fx * flat * 0.4, py + 0.3, pz - fz * flat * 0.4] };
    // Sideways is across the line of sight: right of a camera looking along (fx, fz) is (−fz, fx).
    case "left":
      return shift(fz * 2, 0, -fx * 2);
    case "right":
      return shift(-fz * 2, 0, fx * 2);
    case "rise":
      return { ...from, position: [px, py + 2, pz] };
    default:
      return { ...from };
  }
}

/** The move that takes the camera from `from` to `to`; null when the end was set another way. */
export function moveOf(from: View, to: View): CameraMove | null {
  const same = (a: View, b: View) =>
    [...a.position, ...a.target].every((v, i) => Math.abs(v - [...b.position, ...b.target][i]) < 1e-3) && (a.fovDeg ?? 0) === (b.fovDeg ?? 0);
  return MOVES.find((move) => same(moveEnd(from, move), to)) ?? null;
}

const oneOf = <T extends string>(list: readonly T[], v: unknown, fallback: T): T => ((list as readonly unknown[]).includes(v) ? (v as T) : fallback);
const MAX_ITEMS = 500;
const MAX_POINTS = 20000;
const number = (v: unknown, fallback: number, low = -1e5, high = 1e5) => (finite(v) ? Math.min(high, Math.max(low, v)) : fallback);

/** One drawn item; null when it does not read (it is dropped, the frame stays). */
function parseItem(v: unknown): FrameItem | null {
  if (!isRecord(v) || !(ITEM_KINDS as readonly unknown[]).includes(v.kind) || !(ITEM_LAYERS as readonly unknown[]).includes(v.layer)) return null;
  const item: FrameItem = {
    id: typeof v.id === "string" && v.id !== "" ? v.id : newItemId(),
    layer: v.layer as ItemLayer,
    kind: v.kind as ItemKind,
    x: number(v.x, 0),
    y: number(v.y, 0),
    rotation: number(v.rotation, 0, -3600, 3600),
    scaleX: number(v.scaleX, 1, -100, 100) || 1,
    scaleY: number(v.scaleY, 1, -100, 100) || 1,
    color: typeof v.color === "string" && /^#[0-9a-fA-F]{6}$/.test(v.color) ? v.color : "#f43f5e",
  };
  if (item.kind === "stroke" || item.kind === "arrow") {
    if (!Array.isArray(v.points) || v.points.length < 4 || v.points.length > MAX_POINTS || !v.points.every(finite)) return null;
    item.points = v.points.slice(0, v.points.length - (v.points.length % 2));
  }
  if (item.kind === "rect" || item.kind === "ellipse") {
    item.width = number(v.width, 100, 1, 1e5);
    item.height = number(v.height, 100, 1, 1e5);
  }
  if (item.kind === "text") {
    if (typeof v.text !== "string") return null;
    item.text = v.text.slice(0, 2000);
    item.fontSize = number(v.fontSize, 48, 8, 400);
  }
  if (item.kind !== "text") item.strokeWidth = number(v.strokeWidth, 6, 1, 200);
  return item;
}

/** The layers of a stored frame; the first storyboards knew only the guide and the caption. */
function parseLayers(v: unknown): Layers {
  const layers = isRecord(v) ? v : {};
  return {
    render: layers.render !== false,
    drawings: layers.drawings !== false,
    captions: layers.captions !== false && layers.caption !== false,
    guides: layers.guides !== false,
  };
}

/** A stored storyboard; frames that do not read are dropped, a damaged store is an empty storyboard. */
export function parseStoryboard(text: string | null): StoryFrame[] {
  if (!text) return [];
  let list: unknown;
  try {
    list = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const frames: StoryFrame[] = [];
  for (const item of list) {
    try {
      const f = item as Record<string, unknown>;
      const scene = parseScene(f.scene);
      const from = parseView(f.from, "from");
      const items = Array.isArray(f.items) ? f.items.slice(0, MAX_ITEMS).map(parseItem) : [];
      frames.push({
        id: typeof f.id === "string" ? f.id : newFrameId(),
        title: typeof f.title === "string" ? f.title : "",
        note: typeof f.note === "string" ? f.note : "",
        scene,
        from,
        to: f.to === undefined ? from : parseView(f.to, "to"),
        duration: typeof f.duration === "number" && Number.isFinite(f.duration) ? clampDuration(f.duration) : 3,
        composition: oneOf(COMPOSITIONS, f.composition, "thirds"),
        effect: oneOf(EFFECTS, f.effect, "none"),
        material: oneOf(MATERIALS, f.material, "color"),
        layers: parseLayers(f.layers),
        items: items.filter((i): i is FrameItem => i !== null),
      });
    } catch {
      // one damaged frame does not cost the others
    }
  }
  return frames;
}

// ---- delivery ----

export interface FrameDelivery {
  /** The frame's image as a PNG data URL. */
  render(frame: StoryFrame): Promise<string>;
  post(message: DeskMessage): void;
  /** Lets the browser breathe (and free the last image) before the next frame. */
  yieldToBrowser(): Promise<void>;
}

/**
 * Sends every frame to the asset library, one capture message per frame, so that a whole storyboard of
 * full-size images never sits in one message. Returns the number sent.
 */
export async function sendFramesOneByOne(frames: readonly StoryFrame[], delivery: FrameDelivery): Promise<number> {
  let sent = 0;
  for (const frame of frames) {
    if (sent > 0) await delivery.yieldToBrowser();
    delivery.post({ type: CAPTURES_SENT, payload: { captures: [{ dataUrl: await delivery.render(frame), fileName: frameImageName(frame.title) }] } });
    sent += 1;
  }
  return sent;
}
