// The storyboard desk's scene: kit models and mannequin people placed on the floor, the people's poses,
// actions and walks, the sky and the camera. The same document is what the desk saves, what its AI rules
// ask a model for, and what each storyboard frame keeps. Scenes of the first format (props by kind,
// quarter turns) still read, converted on the way in.

import { fail, finite, isRecord, newId, vec3 as finiteVec3 } from "../doc-checks";
import { SKIES, type Sky, type Vec3, type View } from "../stage";
import { parseJsonReply } from "../text-model";
import { DEFAULT_POSE, isPoseName, type PoseName } from "./poses";

/** The version of the scene document; the AI rule files name the version they were written for. */
export const SCENE_FORMAT_VERSION = 2;

/** The kit's mannequins: a prop whose model is one of these is a person. */
export const PEOPLE = ["mannequin-tall", "mannequin-slim"] as const;
export const isPerson = (prop: Pick<SceneProp, "model">) => (PEOPLE as readonly string[]).includes(prop.model);

/**
 * What a person does over a shot: hold their pose, or play one of the mannequins' clips (walking and
 * running carry them to `walkTo` when they have one).
 */
export const ACTIONS = ["none", "idle", "walk", "run", "sit"] as const;
export type Action = (typeof ACTIONS)[number];
export const ACTION_NAMES: Record<Action, string> = { none: "定格姿势", idle: "站着呼吸", walk: "走", run: "跑", sit: "坐着" };

/** A stand-in for a model the kit does not have: a plain crate, labelled. */
export const CRATE = "crate";

export interface SceneProp {
  id: string;
  /** A kit model's id; a mannequin's for people. */
  model: string;
  label: string;
  x: number;
  z: number;
  /** Degrees about the vertical: 0 faces +z (towards the first camera), 90 faces +x. */
  rotation: number;
  /** People: the colour of their body; crates: their colour. Kit props keep their own colours. */
  color?: string;
  pose?: PoseName;
  action?: Action;
  /** Where a person walks or runs to over a shot. */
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
const MODEL_ID = /^[a-z0-9][a-z0-9-]{0,63}$/;

export const PERSON_COLOURS = ["#3b82f6", "#ef4444", "#a855f7", "#22c55e", "#f59e0b"];

export const DEFAULT_CAMERA: View = { position: [0, 3, 9], target: [0, 1, 0], fovDeg: 50 };

export const newPropId = (): string => newId("prop");

export function newProp(model: string, label: string, x = 0, z = 0, extra: Partial<SceneProp> = {}): SceneProp {
  const person = (PEOPLE as readonly string[]).includes(model);
  return { id: newPropId(), model, label, x, z, rotation: 0, ...(person ? { color: PERSON_COLOURS[0], pose: DEFAULT_POSE, action: "none" as Action } : {}), ...extra };
}

export function emptySornScene(name = "新场景"): SornScene {
  return { sceneFormatVersion: SCENE_FORMAT_VERSION, name, sky: "day", props: [], camera: { ...DEFAULT_CAMERA } };
}

// ---- reading a scene document (an AI reply, a saved scene, a storyboard frame) ----

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));
const colour = (v: unknown): string | undefined => (typeof v === "string" && /^#[0-9a-fA-F]{6}$/.test(v) ? v.toLowerCase() : undefined);
const degrees = (v: number) => ((Math.round(v * 10) / 10) % 360 + 360) % 360;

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

/** The first format's kinds, as kit models. */
const FIRST_FORMAT_MODELS: Record<string, string> = {
  person: "mannequin-tall",
  table: "dining-table",
  chair: "dining-chair",
  sofa: "sofa-three-seat",
  bed: "double-bed",
  door: "single-door",
  wall: "wall-segment",
  car: "sedan-car",
  tree: "round-tree",
  lamp: "floor-lamp",
  box: CRATE,
};

function walkTarget(v: unknown): [number, number] | undefined {
  if (!Array.isArray(v) || v.length !== 2 || !v.every(finite)) return undefined;
  return [clamp(v[0], -FLOOR_HALF, FLOOR_HALF), clamp(v[1], -FLOOR_HALF, FLOOR_HALF)];
}

function parseProp(v: unknown, i: number, version: number): SceneProp {
  if (!isRecord(v)) fail(`props[${i}] 应为对象`);
  if (!finite(v.x) || !finite(v.z)) fail(`props[${i}] 需要数值 x 与 z`);
  // The first format named kinds and turned in quarter turns with the front towards −z.
  const first = version === 1;
  const model = first
    ? (FIRST_FORMAT_MODELS[String(v.kind)] ?? CRATE)
    : typeof v.model === "string" && MODEL_ID.test(v.model)
      ? v.model
      : CRATE;
  const person = (PEOPLE as readonly string[]).includes(model);
  const turn = finite(v.rotation) ? v.rotation : 0;
  const prop: SceneProp = {
    id: typeof v.id === "string" && v.id !== "" ? v.id : newPropId(),
    model,
    label: typeof v.label === "string" && v.label.trim() !== "" ? v.label.trim().slice(0, 40) : person ? "人物" : model,
    x: clamp(v.x, -FLOOR_HALF, FLOOR_HALF),
    z: clamp(v.z, -FLOOR_HALF, FLOOR_HALF),
    rotation: first ? degrees(180 - Math.round(turn / 90) * 90) : degrees(turn),
  };
  const tint = colour(v.color);
  if (person || model === CRATE) prop.color = tint ?? (person ? PERSON_COLOURS[0] : "#a8a29e");
  if (person) {
    prop.pose = isPoseName(v.pose) ? v.pose : DEFAULT_POSE;
    prop.action = (ACTIONS as readonly unknown[]).includes(v.action) ? (v.action as Action) : "none";
    const to = walkTarget(v.walkTo);
    if (to) {
      prop.walkTo = to;
      if (prop.action !== "walk" && prop.action !== "run") prop.action = "walk";
    }
  }
  return prop;
}

/** Checks a scene document field by field; props are kept within the floor and their number bounded. */
export function parseScene(doc: unknown): SornScene {
  if (!isRecord(doc)) fail("场景应为 JSON 对象");
  const version = doc.sceneFormatVersion === undefined ? SCENE_FORMAT_VERSION : doc.sceneFormatVersion;
  if (version !== 1 && version !== SCENE_FORMAT_VERSION) {
    fail(`场景格式版本 ${String(doc.sceneFormatVersion)} 不受支持（应为 ${SCENE_FORMAT_VERSION}）`);
  }
  if (!Array.isArray(doc.props)) fail("场景缺少道具列表（props）");
  if (doc.props.length > MAX_PROPS) fail(`道具太多：${doc.props.length} 个（最多 ${MAX_PROPS} 个）`);
  return {
    sceneFormatVersion: SCENE_FORMAT_VERSION,
    name: typeof doc.name === "string" && doc.name.trim() !== "" ? doc.name.trim().slice(0, 60) : "新场景",
    sky: (SKIES as readonly unknown[]).includes(doc.sky) ? (doc.sky as Sky) : "day",
    props: doc.props.map((p, i) => parseProp(p, i, version as number)),
    camera: doc.camera === undefined ? { ...DEFAULT_CAMERA } : parseView(doc.camera, "camera"),
  };
}

export const parseSceneText = (text: string): SornScene => parseScene(parseJsonReply(text));

export function sceneJson(scene: SornScene): string {
  return JSON.stringify(scene, null, 2);
}

// ---- people in motion ----

/** Where a prop stands at fraction `f` (0 … 1) of a shot: people with a walk move along it. */
/** Whether a prop goes to its walk end over a shot: only while walking or running; a pose holds it still. */
const walking = (prop: SceneProp): prop is SceneProp & { walkTo: [number, number] } =>
  !!prop.walkTo && (prop.action === "walk" || prop.action === "run");

export function propSpot(prop: SceneProp, f: number): [number, number] {
  if (!walking(prop)) return [prop.x, prop.z];
  const k = clamp(f, 0, 1);
  return [prop.x + (prop.walkTo[0] - prop.x) * k, prop.z + (prop.walkTo[1] - prop.z) * k];
}

/** Which way a prop faces at fraction `f`: a walker looks where they go (and stays so on arrival). */
export function propHeading(prop: SceneProp, f: number): number {
  if (!walking(prop) || f <= 0) return prop.rotation;
  const dx = prop.walkTo[0] - prop.x;
  const dz = prop.walkTo[1] - prop.z;
  if (Math.hypot(dx, dz) < 1e-6) return prop.rotation;
  return degrees((Math.atan2(dx, dz) * 180) / Math.PI);
}

// ---- templates ----

function person(label: string, x: number, z: number, rotation: number, extra: Partial<SceneProp> = {}): SceneProp {
  return newProp("mannequin-tall", label, x, z, { rotation, ...extra });
}
const prop = (model: string, label: string, x: number, z: number, rotation = 0) => newProp(model, label, x, z, { rotation });

export const SCENE_TEMPLATES: ReadonlyArray<{ name: string; build(): SornScene }> = [
  {
    name: "客厅对话",
    build: () => ({
      ...emptySornScene("客厅对话"),
      sky: "studio",
      props: [
        prop("sofa-three-seat", "沙发", 0, -1.6, 0),
        prop("coffee-table", "茶几", 0, -0.4),
        prop("armchair", "单人沙发", 2, 0, 270),
        person("甲", 0, -1.35, 0, { pose: "sit" }),
        person("乙", 1.9, 0.05, 270, { model: "mannequin-slim", color: PERSON_COLOURS[1], pose: "sit" }),
        prop("floor-lamp", "落地灯", -1.8, -1.8),
        prop("wall-segment", "墙", 0, -2.4),
        prop("tv-cabinet", "电视柜", 0, 2.6, 180),
      ],
      camera: { position: [3.5, 2.2, 5.5], target: [0.4, 0.8, -0.6], fovDeg: 45 },
    }),
  },
  {
    name: "街头相遇",
    build: () => ({
      ...emptySornScene("街头相遇"),
      sky: "sunset",
      props: [
        prop("sedan-car", "轿车", -4, -2.5, 90),
        prop("street-lamp", "路灯", 3, -2.2),
        prop("round-tree", "树", 5, -4),
        prop("pine-tree", "松树", -6, -5),
        person("甲", -3, 0, 90, { walkTo: [-0.6, 0], action: "walk" }),
        person("乙", 3, 0.4, 270, { model: "mannequin-slim", color: PERSON_COLOURS[1], walkTo: [0.6, 0.2], action: "walk" }),
      ],
      camera: { position: [0, 1.7, 8], target: [0, 1.2, 0], fovDeg: 45 },
    }),
  },
  {
    name: "夜间卧室",
    build: () => ({
      ...emptySornScene("夜间卧室"),
      sky: "night",
      props: [
        prop("double-bed", "床", 0, -1),
        person("主角", 0, -1.1, 0, { pose: "lie" }),
        prop("nightstand", "床头柜", 1.3, -1.75),
        prop("desk-lamp", "台灯", 1.3, -1.75),
        prop("wardrobe", "衣柜", -2.2, -1.6, 90),
        prop("single-door", "门", -2.5, 1.5, 90),
        person("来人", -2, 1.4, 90, { color: PERSON_COLOURS[2], pose: "point" }),
      ],
      camera: { position: [3, 2.5, 4], target: [0, 0.6, -0.6], fovDeg: 55 },
    }),
  },
  {
    name: "办公室谈判",
    build: () => ({
      ...emptySornScene("办公室谈判"),
      sky: "day",
      props: [
        prop("office-desk", "办公桌", 0, 0),
        prop("office-chair", "老板椅", 0, -0.8),
        prop("folding-chair", "访客椅", 0, 1.1, 180),
        person("老板", 0, -0.75, 0, { pose: "sit" }),
        person("访客", 0, 1.05, 180, { model: "mannequin-slim", color: PERSON_COLOURS[1], pose: "sit" }),
        prop("laptop", "电脑", -0.3, -0.1),
        prop("bookshelf", "书架", -2.5, -1.5, 90),
        prop("potted-plant", "盆栽", 2.3, -1.6),
        prop("wall-window", "窗墙", 0, -2.4),
      ],
      camera: { position: [3.2, 1.6, 2.2], target: [0, 1, 0], fovDeg: 40 },
    }),
  },
  {
    name: "咖啡馆邂逅",
    build: () => ({
      ...emptySornScene("咖啡馆邂逅"),
      sky: "day",
      props: [
        prop("cafe-table", "咖啡桌", 0, 0),
        prop("bar-stool", "凳子", -0.7, 0, 90),
        prop("bar-stool", "凳子", 0.7, 0, 270),
        person("她", -0.7, 0, 90, { model: "mannequin-slim", color: PERSON_COLOURS[1], pose: "sit" }),
        person("他", 4, 1.5, 270, { walkTo: [1.2, 0.4], action: "walk" }),
        prop("coffee-mug", "咖啡", -0.15, 0),
        prop("cafe-table", "邻桌", 3, -2.5),
        prop("potted-plant", "绿植", -2.5, -2),
      ],
      camera: { position: [1.5, 1.5, 4.5], target: [0.3, 0.9, 0], fovDeg: 45 },
    }),
  },
  {
    name: "公园长椅",
    build: () => ({
      ...emptySornScene("公园长椅"),
      sky: "day",
      props: [
        prop("park-bench", "长椅", 0, 0),
        person("老人", -0.4, 0.05, 0, { pose: "sit", color: PERSON_COLOURS[3] }),
        person("跑步者", -6, 2.5, 90, { model: "mannequin-slim", color: PERSON_COLOURS[4], walkTo: [6, 2.5], action: "run" }),
        prop("round-tree", "大树", -2.5, -1.5),
        prop("round-tree", "大树", 3, -2.5),
        prop("bush", "灌木", 1.8, -0.8),
        prop("street-lamp", "路灯", 1.5, 0.5),
        prop("bicycle", "自行车", -1.8, 0.6, 80),
      ],
      camera: { position: [0.5, 1.4, 6.5], target: [0, 0.8, 0], fovDeg: 45 },
    }),
  },
  {
    name: "公交站等车",
    build: () => ({
      ...emptySornScene("公交站等车"),
      sky: "sunset",
      props: [
        prop("city-bus", "公交车", -6, -1.5, 90),
        prop("park-bench", "站台长椅", 1.5, -2),
        person("等车人", 1.2, -1.95, 0, { pose: "sit" }),
        person("赶车人", 6, 0.5, 270, { model: "mannequin-slim", color: PERSON_COLOURS[1], walkTo: [2, -0.5], action: "run" }),
        prop("street-lamp", "路灯", 3, -2.6),
        prop("umbrella", "雨伞", 0.6, -1.8),
        prop("suitcase", "行李箱", 2.2, -1.6),
      ],
      camera: { position: [4, 1.7, 6], target: [0, 1, -1], fovDeg: 50 },
    }),
  },
];
