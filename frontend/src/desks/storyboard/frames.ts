// Storyboard frames: a scene seen through a camera that may move over the shot, with the frame's title,
// note, composition guide and look. The storyboard is kept in the page's local storage, which the desk and
// the tool share as they replace each other in the same window.

import { newId } from "../doc-checks";
import { fileStem } from "../file-names";
import { isMp4Type } from "../media";
import { CAPTURES_SENT, type DeskMessage } from "../messages";
import type { View } from "../render3d";
import { parseView, parseScene, type SornScene } from "./scene";
import type { Shot } from "./ai-rules";

export const COMPOSITIONS = ["none", "thirds", "center", "diagonal"] as const;
export type Composition = (typeof COMPOSITIONS)[number];
export const COMPOSITION_NAMES: Record<Composition, string> = { none: "无", thirds: "三分法", center: "中心", diagonal: "对角线" };

export const EFFECTS = ["none", "mono", "warm", "cool", "dusk"] as const;
export type Effect = (typeof EFFECTS)[number];
export const EFFECT_NAMES: Record<Effect, string> = { none: "原色", mono: "黑白", warm: "暖调", cool: "冷调", dusk: "暮色" };
/**
 * Each look is a tint blended over the finished picture (blend modes are drawn the same by every web view,
 * canvas filters are not).
 */
export const EFFECT_TINTS: Record<Effect, { mode: GlobalCompositeOperation; color: string } | null> = {
  none: null,
  mono: { mode: "saturation", color: "#808080" },
  warm: { mode: "soft-light", color: "rgba(255,150,40,0.55)" },
  cool: { mode: "soft-light", color: "rgba(40,120,255,0.55)" },
  dusk: { mode: "multiply", color: "rgba(150,90,140,0.8)" },
};

/** How the props' surfaces are drawn: their own colours, plain clay, or ink tones. */
export const MATERIALS = ["color", "clay", "ink"] as const;
export type Material = (typeof MATERIALS)[number];
export const MATERIAL_NAMES: Record<Material, string> = { color: "原色", clay: "白模", ink: "墨色" };

export const MOVES = ["static", "push", "pull", "left", "right", "rise"] as const;
export type CameraMove = (typeof MOVES)[number];
export const MOVE_NAMES: Record<CameraMove, string> = { static: "固定", push: "推", pull: "拉", left: "左移", right: "右移", rise: "升" };

export interface Layers {
  guides: boolean;
  caption: boolean;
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
}

export const STORYBOARD_KEY = "tarnis.sorn.storyboard";
export const DEFAULT_FRAME_TITLE = "分镜";
/** A frame lasts from half a second to twenty. */
export const clampDuration = (v: number) => Math.min(20, Math.max(0.5, v));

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
    layers: { guides: true, caption: true },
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

const oneOf = <T extends string>(list: readonly T[], v: unknown, fallback: T): T => ((list as readonly unknown[]).includes(v) ? (v as T) : fallback);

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
      const layers = (f.layers ?? {}) as Record<string, unknown>;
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
        layers: { guides: layers.guides !== false, caption: layers.caption !== false },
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
  render(frame: StoryFrame): string;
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
    delivery.post({ type: CAPTURES_SENT, payload: { captures: [{ dataUrl: delivery.render(frame), fileName: frameImageName(frame.title) }] } });
    sent += 1;
  }
  return sent;
}

/**
 * The type a finished preview is delivered with. Only MP4 leaves the tool: a recorder that quietly made
 * something else (some ignore the type they were asked for) is refused.
 */
export function mp4ForDelivery(blobType: string, recorderType: string): string {
  const type = blobType.trim() !== "" ? blobType : recorderType;
  if (!isMp4Type(type)) throw new Error(`只能交付 MP4 视频，录到的是 ${type.trim() === "" ? "未知格式" : type}`);
  return type;
}
