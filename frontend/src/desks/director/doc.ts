// The 3D director desk's scene as plain data: its characters (a kit mannequin or a rig the user
// imported, where they stand, their pose or clip), its props (on the ground or mounted on a character's
// hand, head or back), its cameras (where they stand, what they look at, their focal length) and its
// light. Scene presets, saved scenes and the desk's history all hold this form.

import { HUMANOID_BONES, type HumanoidBone } from "../stage/kit-manifest";
import type { Vec3 } from "../stage/motion";
import { MOUNT_POINTS, type MountPoint, type Quat, type SemanticPose } from "../stage/rig/rig";
import { SKIES, type Environment } from "../stage/sky";
import { fail, finite, isRecord, newId, vec3 } from "../doc-checks";

export const DIRECTOR_DOC_VERSION = 1;

export type Figure = { kind: "kit"; id: string; color?: string } | { kind: "import"; key: string; name: string };

export interface DeskCharacter {
  id: string;
  name: string;
  figure: Figure;
  position: Vec3;
  /** Degrees about the vertical; 0 faces +z. */
  yaw: number;
  pose: SemanticPose;
  /** A clip playing on repeat (the figure's own or the mannequins'), or null to hold the pose. */
  clip: string | null;
}

export interface PropMount {
  characterId: string;
  point: MountPoint;
}

export interface DeskProp {
  id: string;
  kitId: string;
  name: string;
  /** On the ground: where it stands. Mounted: its place on the mount, in metres. */
  position: Vec3;
  /** Degrees about the vertical (on the ground); mounted, a turn [x, y, z] in degrees is in `turn`. */
  yaw: number;
  turn?: Vec3;
  scale: number;
  mount: PropMount | null;
}

export interface DeskCamera {
  id: string;
  name: string;
  position: Vec3;
  target: Vec3;
  /** Millimetres on a full-frame sensor. */
  focalLength: number;
}

export interface DirectorDoc {
  version: typeof DIRECTOR_DOC_VERSION;
  characters: DeskCharacter[];
  props: DeskProp[];
  cameras: DeskCamera[];
  environment: Environment;
}

export const FOCAL_RANGE: [number, number] = [12, 200];
export const DEFAULT_FOCAL = 35;
export const MANNEQUIN_FIGURES = ["mannequin-tall", "mannequin-slim"] as const;
export const CHARACTER_COLOURS = ["#3b82f6", "#ef4444", "#22c55e", "#f59e0b", "#a855f7", "#14b8a6", "#ec4899", "#78716c"];

export function emptyDoc(): DirectorDoc {
  return {
    version: DIRECTOR_DOC_VERSION,
    characters: [],
    props: [],
    cameras: [{ id: newId("camera"), name: "机位 1", position: [0, 1.6, 6], target: [0, 1.1, 0], focalLength: DEFAULT_FOCAL }],
    environment: { sky: "day", fog: 0, ambient: 0.55, sun: 0.8 },
  };
}

// ---- reading a document from outside (a preset file, the browser's store) ----

const text = (v: unknown, what: string): string => (typeof v === "string" ? v : fail(`${what} 应为文字`));
const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));
const number = (v: unknown, what: string): number => (finite(v) ? v : fail(`${what} 应为数字`));

function quat(v: unknown, what: string): Quat {
  if (!Array.isArray(v) || v.length !== 4 || !v.every(finite)) fail(`${what} 应为 [x, y, z, w]`);
  const length = Math.hypot(v[0], v[1], v[2], v[3]);
  if (length < 1e-6) fail(`${what} 不能为零`);
  return [v[0] / length, v[1] / length, v[2] / length, v[3] / length];
}

function pose(v: unknown, what: string): SemanticPose {
  if (v === undefined || v === null) return { joints: {} };
  if (!isRecord(v) || !isRecord(v.joints)) fail(`${what} 应含 joints`);
  const joints: Partial<Record<HumanoidBone, Quat>> = {};
  for (const [joint, turn] of Object.entries(v.joints)) {
    // Joints of another vocabulary are passed over, not refused: the pose stays usable.
    if ((HUMANOID_BONES as readonly string[]).includes(joint)) joints[joint as HumanoidBone] = quat(turn, `${what}.${joint}`);
  }
  return v.lift === undefined ? { joints } : { joints, lift: vec3(v.lift, `${what}.lift`) };
}

function figure(v: unknown, what: string): Figure {
  if (!isRecord(v)) fail(`${what} 应为对象`);
  if (v.kind === "kit") return { kind: "kit", id: text(v.id, `${what}.id`), ...(typeof v.color === "string" ? { color: v.color } : {}) };
  if (v.kind === "import") return { kind: "import", key: text(v.key, `${what}.key`), name: text(v.name, `${what}.name`) };
  fail(`${what}.kind 应为 kit 或 import`);
}

function character(v: unknown, i: number): DeskCharacter {
  const what = `characters[${i}]`;
  if (!isRecord(v)) fail(`${what} 应为对象`);
  return {
    id: text(v.id, `${what}.id`),
    name: text(v.name, `${what}.name`),
    figure: figure(v.figure, `${what}.figure`),
    position: vec3(v.position, `${what}.position`),
    yaw: number(v.yaw ?? 0, `${what}.yaw`),
    pose: pose(v.pose, `${what}.pose`),
    clip: v.clip === null || v.clip === undefined ? null : text(v.clip, `${what}.clip`),
  };
}

function prop(v: unknown, i: number, characterIds: Set<string>): DeskProp {
  const what = `props[${i}]`;
  if (!isRecord(v)) fail(`${what} 应为对象`);
  let mount: PropMount | null = null;
  if (isRecord(v.mount)) {
    const point = text(v.mount.point, `${what}.mount.point`);
    if (!(point in MOUNT_POINTS)) fail(`${what}.mount.point 不认识：${point}`);
    const characterId = text(v.mount.characterId, `${what}.mount.characterId`);
    // A mount on a character that is not in the scene leaves the prop on the ground.
    if (characterIds.has(characterId)) mount = { characterId, point: point as MountPoint };
  }
  return {
    id: text(v.id, `${what}.id`),
    kitId: text(v.kitId, `${what}.kitId`),
    name: typeof v.name === "string" ? v.name : text(v.kitId, `${what}.kitId`),
    // Its place on a mount that was dropped means nothing on the ground.
    position: isRecord(v.mount) && !mount ? [0, 0, 0] : vec3(v.position, `${what}.position`),
    yaw: number(v.yaw ?? 0, `${what}.yaw`),
    ...(v.turn !== undefined ? { turn: vec3(v.turn, `${what}.turn`) } : {}),
    scale: clamp(number(v.scale ?? 1, `${what}.scale`), 0.05, 20),
    mount,
  };
}

function camera(v: unknown, i: number): DeskCamera {
  const what = `cameras[${i}]`;
  if (!isRecord(v)) fail(`${what} 应为对象`);
  return {
    id: text(v.id, `${what}.id`),
    name: text(v.name, `${what}.name`),
    position: vec3(v.position, `${what}.position`),
    target: vec3(v.target, `${what}.target`),
    focalLength: clamp(number(v.focalLength ?? DEFAULT_FOCAL, `${what}.focalLength`), ...FOCAL_RANGE),
  };
}

function environment(v: unknown): Environment {
  if (!isRecord(v)) return emptyDoc().environment;
  const unit = (x: unknown, fallback: number) => (finite(x) ? clamp(x, 0, 1) : fallback);
  return {
    sky: SKIES.includes(v.sky as Environment["sky"]) ? (v.sky as Environment["sky"]) : "day",
    fog: unit(v.fog, 0),
    ambient: unit(v.ambient, 0.55),
    sun: unit(v.sun, 0.8),
  };
}

/** A document from outside, checked; throws a message naming the first fault. */
export function parseDirectorDoc(value: unknown): DirectorDoc {
  if (!isRecord(value)) fail("场景应为对象");
  if (value.version !== DIRECTOR_DOC_VERSION) fail(`不认识的场景版本：${String(value.version)}`);
  const list = (v: unknown, what: string) => (Array.isArray(v) ? v : fail(`${what} 应为列表`));
  const characters = list(value.characters, "characters").map(character);
  const ids = new Set(characters.map((c) => c.id));
  return {
    version: DIRECTOR_DOC_VERSION,
    characters,
    props: list(value.props, "props").map((p, i) => prop(p, i, ids)),
    cameras: list(value.cameras, "cameras").map(camera),
    environment: environment(value.environment),
  };
}

/** The same scene with fresh ids throughout (a preset placed twice must not share ids). */
export function withFreshIds(doc: DirectorDoc): DirectorDoc {
  const characterIds = new Map(doc.characters.map((c) => [c.id, newId("character")]));
  return {
    ...doc,
    characters: doc.characters.map((c) => ({ ...c, id: characterIds.get(c.id)! })),
    props: doc.props.map((p) => ({
      ...p,
      id: newId("prop"),
      mount: p.mount && characterIds.has(p.mount.characterId) ? { ...p.mount, characterId: characterIds.get(p.mount.characterId)! } : null,
    })),
    cameras: doc.cameras.map((c) => ({ ...c, id: newId("camera") })),
  };
}

/** A character removed with what is mounted on it put down where it stood. */
export function withoutCharacter(doc: DirectorDoc, id: string): DirectorDoc {
  const gone = doc.characters.find((c) => c.id === id);
  return {
    ...doc,
    characters: doc.characters.filter((c) => c.id !== id),
    props: doc.props.map((p) => (p.mount?.characterId === id ? { ...p, mount: null, position: gone ? [gone.position[0] + 0.4, 0, gone.position[2]] : p.position, yaw: 0 } : p)),
  };
}

export function nextName(prefix: string, taken: readonly string[]): string {
  for (let n = 1; ; n++) if (!taken.includes(`${prefix} ${n}`)) return `${prefix} ${n}`;
}
