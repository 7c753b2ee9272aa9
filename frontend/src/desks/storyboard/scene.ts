// The storyboard desk's scene: props and people placed on the floor, their poses and walks, the sky and
// the camera. The same document is what the desk saves, what its AI rules ask a model for, and what each
// storyboard frame keeps.

import { SKIES, type Sky, type Vec3 } from "../block-world";
import { fail, finite, isRecord, newId, vec3 as finiteVec3 } from "../doc-checks";
import type { Box, View } from "../render3d";
import { parseJsonReply } from "../text-model";

/** The version of the scene document; the AI rule files name the version they were written for. */
export const SCENE_FORMAT_VERSION = 1;

export const PROP_KINDS = ["person", "table", "chair", "sofa", "bed", "door", "wall", "car", "tree", "lamp", "box"] as const;
export type PropKind = (typeof PROP_KINDS)[number];

export const POSES = ["stand", "sit", "lie", "point"] as const;
export type Pose = (typeof POSES)[number];

export const PROP_NAMES: Record<PropKind, string> = {
  person: "人物",
  table: "桌子",
  chair: "椅子",
  sofa: "沙发",
  bed: "床",
  door: "门",
  wall: "墙",
  car: "汽车",
  tree: "树",
  lamp: "落地灯",
  box: "箱子",
};

export const POSE_NAMES: Record<Pose, string> = { stand: "站", sit: "坐", lie: "躺", point: "指向" };

export interface SceneProp {
  id: string;
  kind: PropKind;
  label: string;
  x: number;
  z: number;
  /** Quarter turns only: 0, 90, 180 or 270 degrees. */
  rotation: number;
  color: string;
  pose?: Pose;
  /** Where a person walks to over a shot. */
  walkTo?: [number, number];
}

export interface SornScene {
  sceneFormatVersion: number;
  name: string;
  sky: Sky;
  props: SceneProp[];
  camera: View;
}

/** The floor the desk offers: props stay within it. */
export const FLOOR_HALF = 20;
const MAX_PROPS = 200;

const DEFAULT_COLORS: Record<PropKind, string> = {
  person: "#3b82f6",
  table: "#a16207",
  chair: "#92400e",
  sofa: "#7c3aed",
  bed: "#e7e5e4",
  door: "#78350f",
  wall: "#d6d3d1",
  car: "#dc2626",
  tree: "#15803d",
  lamp: "#fbbf24",
  box: "#a8a29e",
};

export const DEFAULT_CAMERA: View = { position: [0, 3, 9], target: [0, 1, 0], fovDeg: 50 };

export const newPropId = (): string => newId("prop");

export function newProp(kind: PropKind, x = 0, z = 0): SceneProp {
  return { id: newPropId(), kind, label: PROP_NAMES[kind], x, z, rotation: 0, color: DEFAULT_COLORS[kind], ...(kind === "person" ? { pose: "stand" as Pose } : {}) };
}

export function emptySornScene(name = "新场景"): SornScene {
  return { sceneFormatVersion: SCENE_FORMAT_VERSION, name, sky: "day", props: [], camera: { ...DEFAULT_CAMERA } };
}

// ---- reading a scene document (an AI reply, a saved scene, a storyboard frame) ----

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

// A scene stays within 100 m: points beyond are pulled in rather than refused.
function vec3(v: unknown, what: string): Vec3 {
  const [x, y, z] = finiteVec3(v, what);
  return [clamp(x, -100, 100), clamp(y, -100, 100), clamp(z, -100, 100)];
}

export function parseView(v: unknown, what: string): View {
  if (!isRecord(v)) fail(`${what} 应为对象`);
  const view: View = { position: vec3(v.position, `${what}.position`), target: vec3(v.target, `${what}.target`) };
  if (finite(v.fovDeg)) view.fovDeg = clamp(v.fovDeg, 15, 100);
  if (Math.hypot(...view.position.map((p, i) => p - view.target[i])) < 1e-3) fail(`${what} 的机位与目标点重合`);
  return view;
}

const quarterTurn = (v: unknown) => (finite(v) ? (((Math.round(v / 90) * 90) % 360) + 360) % 360 : 0);

function parseProp(v: unknown, i: number): SceneProp {
  if (!isRecord(v)) fail(`props[${i}] 应为对象`);
  // A kind the desk does not know is still placed, as a box with the model's label.
  const kind: PropKind = (PROP_KINDS as readonly unknown[]).includes(v.kind) ? (v.kind as PropKind) : "box";
  if (!finite(v.x) || !finite(v.z)) fail(`props[${i}] 需要数值 x 与 z`);
  const prop: SceneProp = {
    id: typeof v.id === "string" && v.id !== "" ? v.id : newPropId(),
    kind,
    label: typeof v.label === "string" && v.label.trim() !== "" ? v.label.trim().slice(0, 40) : PROP_NAMES[kind],
    x: clamp(v.x, -FLOOR_HALF, FLOOR_HALF),
    z: clamp(v.z, -FLOOR_HALF, FLOOR_HALF),
    rotation: quarterTurn(v.rotation),
    color: typeof v.color === "string" && /^#[0-9a-fA-F]{6}$/.test(v.color) ? v.color : DEFAULT_COLORS[kind],
  };
  if (kind === "person") {
    prop.pose = (POSES as readonly unknown[]).includes(v.pose) ? (v.pose as Pose) : "stand";
    if (Array.isArray(v.walkTo) && v.walkTo.length === 2 && v.walkTo.every(finite)) {
      prop.walkTo = [clamp(v.walkTo[0], -FLOOR_HALF, FLOOR_HALF), clamp(v.walkTo[1], -FLOOR_HALF, FLOOR_HALF)];
    }
  }
  return prop;
}

/** Checks a scene document field by field; props are kept within the floor and their number bounded. */
export function parseScene(doc: unknown): SornScene {
  if (!isRecord(doc)) fail("场景应为 JSON 对象");
  if (doc.sceneFormatVersion !== undefined && doc.sceneFormatVersion !== SCENE_FORMAT_VERSION) {
    fail(`场景格式版本 ${String(doc.sceneFormatVersion)} 不受支持（应为 ${SCENE_FORMAT_VERSION}）`);
  }
  if (!Array.isArray(doc.props)) fail("场景缺少道具列表（props）");
  if (doc.props.length > MAX_PROPS) fail(`道具太多：${doc.props.length} 个（最多 ${MAX_PROPS} 个）`);
  return {
    sceneFormatVersion: SCENE_FORMAT_VERSION,
    name: typeof doc.name === "string" && doc.name.trim() !== "" ? doc.name.trim().slice(0, 60) : "新场景",
    sky: (SKIES as readonly unknown[]).includes(doc.sky) ? (doc.sky as Sky) : "day",
    props: doc.props.map(parseProp),
    camera: doc.camera === undefined ? { ...DEFAULT_CAMERA } : parseView(doc.camera, "camera"),
  };
}

export const parseSceneText = (text: string): SornScene => parseScene(parseJsonReply(text));

export function sceneJson(scene: SornScene): string {
  return JSON.stringify(scene, null, 2);
}

// ---- drawing ----

type Part = [x: number, y: number, z: number, sx: number, sy: number, sz: number, color?: string];

const SKIN = "#f5d0b0";

// Parts in the prop's own frame: centred on its spot, front towards −z.
function personParts(pose: Pose, color: string): Part[] {
  switch (pose) {
    case "sit":
      return [
        [-0.22, 0, -0.45, 0.44, 0.45, 0.2, "#44403c"],
        [-0.22, 0.45, -0.45, 0.44, 0.12, 0.55, "#44403c"],
        [-0.25, 0.45, -0.1, 0.5, 0.7, 0.3, color],
        [-0.16, 1.15, -0.12, 0.32, 0.32, 0.32, SKIN],
      ];
    case "lie":
      return [
        [-0.25, 0, -0.9, 0.5, 0.3, 1.45, color],
        [-0.16, 0, 0.55, 0.32, 0.32, 0.32, SKIN],
      ];
    case "point":
      return [...personParts("stand", color), [0.25, 1.2, -0.65, 0.12, 0.12, 0.6, color]];
    default:
      return [
        [-0.22, 0, -0.12, 0.44, 0.8, 0.24, "#44403c"],
        [-0.25, 0.8, -0.15, 0.5, 0.65, 0.3, color],
        [-0.16, 1.45, -0.16, 0.32, 0.32, 0.32, SKIN],
      ];
  }
}

function propParts(prop: SceneProp): Part[] {
  const c = prop.color;
  switch (prop.kind) {
    case "person":
      return personParts(prop.pose ?? "stand", c);
    case "table":
      return [
        [-0.8, 0.7, -0.45, 1.6, 0.06, 0.9],
        [-0.75, 0, -0.4, 0.08, 0.7, 0.08],
        [0.67, 0, -0.4, 0.08, 0.7, 0.08],
        [-0.75, 0, 0.32, 0.08, 0.7, 0.08],
        [0.67, 0, 0.32, 0.08, 0.7, 0.08],
      ];
    case "chair":
      return [
        [-0.25, 0, -0.25, 0.5, 0.45, 0.5],
        [-0.25, 0.45, 0.17, 0.5, 0.5, 0.08],
      ];
    case "sofa":
      return [
        [-1, 0, -0.45, 2, 0.45, 0.9],
        [-1, 0.45, 0.25, 2, 0.45, 0.2],
        [-1, 0.45, -0.45, 0.2, 0.25, 0.7],
        [0.8, 0.45, -0.45, 0.2, 0.25, 0.7],
      ];
    case "bed":
      return [
        [-0.8, 0, -1, 1.6, 0.5, 2],
        [-0.8, 0, 0.95, 1.6, 0.9, 0.1, "#78350f"],
      ];
    case "door":
      return [[-0.5, 0, -0.05, 1, 2.1, 0.1]];
    case "wall":
      return [[-2, 0, -0.1, 4, 2.6, 0.2]];
    case "car":
      return [
        [-0.9, 0.25, -2.1, 1.8, 0.7, 4.2],
        [-0.8, 0.95, -1, 1.6, 0.6, 2, "#1e293b"],
      ];
    case "tree":
      return [
        [-0.15, 0, -0.15, 0.3, 1.6, 0.3, "#78350f"],
        [-0.9, 1.6, -0.9, 1.8, 1.8, 1.8],
      ];
    case "lamp":
      return [
        [-0.05, 0, -0.05, 0.1, 1.5, 0.1, "#57534e"],
        [-0.25, 1.5, -0.25, 0.5, 0.35, 0.5],
      ];
    default:
      return [[-0.4, 0, -0.4, 0.8, 0.8, 0.8]];
  }
}

/** A point of the prop's frame turned by quarter turns (clockwise seen from above). */
function turn(x: number, z: number, rotation: number): [number, number] {
  switch (rotation) {
    case 90:
      return [-z, x];
    case 180:
      return [-x, -z];
    case 270:
      return [z, -x];
    default:
      return [x, z];
  }
}

/** Where a prop stands at fraction `f` (0 … 1) of a shot: people with a walk move along it. */
export function propSpot(prop: SceneProp, f: number): [number, number] {
  if (!prop.walkTo) return [prop.x, prop.z];
  const k = clamp(f, 0, 1);
  return [prop.x + (prop.walkTo[0] - prop.x) * k, prop.z + (prop.walkTo[1] - prop.z) * k];
}

export function propBoxes(prop: SceneProp, f = 0): Box[] {
  const [px, pz] = propSpot(prop, f);
  return propParts(prop).map(([x, y, z, sx, sy, sz, color]) => {
    const [ax, az] = turn(x, z, prop.rotation);
    const [bx, bz] = turn(x + sx, z + sz, prop.rotation);
    return {
      min: [px + Math.min(ax, bx), y, pz + Math.min(az, bz)],
      size: [Math.abs(bx - ax), sy, Math.abs(bz - az)],
      color: color ?? prop.color,
    };
  });
}

export function sceneBoxes(scene: SornScene, f = 0, selected?: string): Box[] {
  const floor: Box = { min: [-FLOOR_HALF, -0.02, -FLOOR_HALF], size: [FLOOR_HALF * 2, 0.02, FLOOR_HALF * 2], color: "#57534e" };
  return [floor, ...scene.props.flatMap((prop) => propBoxes(prop.id === selected ? { ...prop, color: "#facc15" } : prop, f))];
}

// ---- templates ----

function templateProp(kind: PropKind, x: number, z: number, extra: Partial<SceneProp> = {}): SceneProp {
  return { ...newProp(kind, x, z), ...extra };
}

export const SCENE_TEMPLATES: ReadonlyArray<{ name: string; build(): SornScene }> = [
  {
    name: "客厅对话",
    build: () => ({
      ...emptySornScene("客厅对话"),
      sky: "studio",
      props: [
        templateProp("sofa", 0, 1.5),
        templateProp("table", 0, 0),
        templateProp("person", -1.4, 0, { label: "甲", pose: "sit", rotation: 90 }),
        templateProp("person", 1.4, 0, { label: "乙", color: "#ef4444", rotation: 270 }),
        templateProp("lamp", 2.5, 2),
        templateProp("wall", 0, 3),
      ],
      camera: { position: [0, 2.2, -6], target: [0, 1, 0.5], fovDeg: 50 },
    }),
  },
  {
    name: "街头相遇",
    build: () => ({
      ...emptySornScene("街头相遇"),
      sky: "sunset",
      props: [
        templateProp("car", -4, 2, { rotation: 90 }),
        templateProp("tree", 4, 3),
        templateProp("tree", -5, -4),
        templateProp("person", -3, -1, { label: "甲", walkTo: [-0.6, -0.5], rotation: 90 }),
        templateProp("person", 3, -0.5, { label: "乙", color: "#ef4444", walkTo: [0.6, -0.5], rotation: 270 }),
      ],
      camera: { position: [0, 1.7, -8], target: [0, 1.2, 0], fovDeg: 45 },
    }),
  },
  {
    name: "夜间卧室",
    build: () => ({
      ...emptySornScene("夜间卧室"),
      sky: "night",
      props: [
        templateProp("bed", 0, 1),
        templateProp("person", 0, 1.2, { label: "主角", pose: "lie" }),
        templateProp("lamp", 1.3, 1.8),
        templateProp("door", -2.5, -1, { rotation: 90 }),
        templateProp("person", -2, -1.2, { label: "来人", color: "#a855f7", pose: "point", rotation: 90 }),
      ],
      camera: { position: [3, 2.5, -4], target: [0, 0.6, 0.8], fovDeg: 55 },
    }),
  },
];
