// The previsualisation desk's set as a document: what stands where (kit models, imported models, splat
// scenes), the desk camera with its keyframes and Bézier path, and the light. It is kept in the page's
// local storage, so the set is there again when the desk opens; imported files stay in the browser's
// model store and the set names them by key.

import type { KeyValueStore } from "../project-store";
import { fail, finite, isRecord, newId, vec3 } from "../doc-checks";
import { parseJsonReply } from "../text-model";
import { DEFAULT_ENVIRONMENT, SKIES, type BezierAnchor, type Environment, type Vec3 } from "../stage";
import { quatFromEulerYXZ, type Quat } from "./camera-drive";
import { clampFocal, DEFAULT_FOCAL_MM, type CameraKey, type CameraPose } from "./camera-keys";

export const SET_KEY = "tarnis.previz.set";
/** A stored set that no longer reads is kept here before the desk starts afresh. */
export const DAMAGED_SET_KEY = "tarnis.previz.set.damaged";
export const SET_VERSION = 1;

/** Where a placed thing comes from: a kit model by id, or an imported model or splat file by store key. */
export type ItemSource = "kit" | "model" | "splat";

export interface PlacedItem {
  id: string;
  source: ItemSource;
  ref: string;
  name: string;
  position: Vec3;
  /** Degrees about x, y and z (applied in that order). */
  rotation: Vec3;
  scale: Vec3;
}

export type PathLook = "ahead" | "aim";

export interface PrevizSet {
  version: typeof SET_VERSION;
  items: PlacedItem[];
  /** The desk camera as it stands now. */
  camera: CameraPose;
  keys: CameraKey[];
  path: BezierAnchor[];
  /** Metres per second along the path. */
  pathSpeed: number;
  /** Along the path the camera looks ahead, or at `aim`. */
  pathLook: PathLook;
  aim: Vec3;
  environment: Environment;
}

export const MAX_ITEMS = 2000;
export const MIN_PATH_SPEED = 0.1;
export const MAX_PATH_SPEED = 30;

/** Standing in front of the set at eye height, looking a little down. */
export const DEFAULT_CAMERA: CameraPose = { position: [0, 1.6, 6], orientation: quatFromEulerYXZ(0, -8, 0), focalMm: DEFAULT_FOCAL_MM };

export function emptySet(): PrevizSet {
  return {
    version: SET_VERSION,
    items: [],
    camera: { ...DEFAULT_CAMERA },
    keys: [],
    path: [],
    pathSpeed: 2,
    pathLook: "ahead",
    aim: [0, 1, 0],
    environment: { ...DEFAULT_ENVIRONMENT },
  };
}

export const newItemId = () => newId("item");

// ---- reading a stored set ----

function quat(v: unknown, what: string): Quat {
  if (!Array.isArray(v) || v.length !== 4 || !v.every(finite)) fail(`${what} 应为四个数`);
  const length = Math.hypot(...(v as number[]));
  if (length < 1e-6) fail(`${what} 不是有效的朝向`);
  // Unit already (as the desk stores them): kept as it is, so a set reads back exactly.
  return (Math.abs(length - 1) < 1e-9 ? v : v.map((n) => n / length)) as Quat;
}

function pose(v: unknown, what: string): CameraPose {
  if (!isRecord(v)) fail(`${what} 应为对象`);
  return { position: vec3(v.position, `${what}.position`), orientation: quat(v.orientation, `${what}.orientation`), focalMm: clampFocal(Number(v.focalMm)) };
}

function item(v: unknown, i: number): PlacedItem {
  if (!isRecord(v)) fail(`items[${i}] 应为对象`);
  if (v.source !== "kit" && v.source !== "model" && v.source !== "splat") fail(`items[${i}].source 不受支持`);
  if (typeof v.ref !== "string" || v.ref === "") fail(`items[${i}] 缺少 ref`);
  const scale = vec3(v.scale ?? [1, 1, 1], `items[${i}].scale`);
  if (scale.some((n) => n <= 0)) fail(`items[${i}].scale 应为正数`);
  return {
    id: typeof v.id === "string" && v.id !== "" ? v.id : newItemId(),
    source: v.source,
    ref: v.ref,
    name: typeof v.name === "string" && v.name.trim() !== "" ? v.name.trim().slice(0, 80) : v.ref,
    position: vec3(v.position, `items[${i}].position`),
    rotation: vec3(v.rotation ?? [0, 0, 0], `items[${i}].rotation`),
    scale,
  };
}

function anchor(v: unknown, i: number): BezierAnchor {
  if (!isRecord(v)) fail(`path[${i}] 应为对象`);
  return { point: vec3(v.point, `path[${i}].point`), in: vec3(v.in, `path[${i}].in`), out: vec3(v.out, `path[${i}].out`) };
}

function environment(v: unknown): Environment {
  if (!isRecord(v)) return { ...DEFAULT_ENVIRONMENT };
  const share = (n: unknown, fallback: number) => (finite(n) ? Math.min(1, Math.max(0, n)) : fallback);
  return {
    sky: (SKIES as readonly unknown[]).includes(v.sky) ? (v.sky as Environment["sky"]) : DEFAULT_ENVIRONMENT.sky,
    fog: share(v.fog, DEFAULT_ENVIRONMENT.fog),
    ambient: share(v.ambient, DEFAULT_ENVIRONMENT.ambient),
    sun: share(v.sun, DEFAULT_ENVIRONMENT.sun),
  };
}

/** Checks a set document field by field. */
export function parseSet(doc: unknown): PrevizSet {
  if (!isRecord(doc)) fail("布景应为 JSON 对象");
  if (doc.version !== SET_VERSION) fail(`布景版本 ${String(doc.version)} 不受支持`);
  if (!Array.isArray(doc.items)) fail("布景缺少 items");
  if (doc.items.length > MAX_ITEMS) fail(`布景里的物件太多：${doc.items.length} 个（最多 ${MAX_ITEMS} 个）`);
  const keys = Array.isArray(doc.keys) ? doc.keys : [];
  const path = Array.isArray(doc.path) ? doc.path : [];
  return {
    version: SET_VERSION,
    items: doc.items.map(item),
    camera: doc.camera === undefined ? { ...DEFAULT_CAMERA } : pose(doc.camera, "camera"),
    keys: keys
      .map((k, i) => {
        if (!isRecord(k) || !finite(k.t) || k.t < 0) fail(`keys[${i}] 需要不小于 0 的时间 t`);
        return { t: k.t, ...pose(k, `keys[${i}]`) };
      })
      .sort((a, b) => a.t - b.t),
    path: path.map(anchor),
    pathSpeed: finite(doc.pathSpeed) ? Math.min(MAX_PATH_SPEED, Math.max(MIN_PATH_SPEED, doc.pathSpeed)) : 2,
    pathLook: doc.pathLook === "aim" ? "aim" : "ahead",
    aim: doc.aim === undefined ? [0, 1, 0] : vec3(doc.aim, "aim"),
    environment: environment(doc.environment),
  };
}

/**
 * The stored set; a missing one starts empty, and a damaged one too, after its text is put aside under
 * `DAMAGED_SET_KEY` (the damage is reported, not thrown).
 */
export function loadSet(storage: KeyValueStore): { set: PrevizSet; error: string | null } {
  const text = storage.getItem(SET_KEY);
  if (!text) return { set: emptySet(), error: null };
  try {
    return { set: parseSet(parseJsonReply(text)), error: null };
  } catch (error) {
    storage.setItem(DAMAGED_SET_KEY, text);
    return { set: emptySet(), error: error instanceof Error ? error.message : String(error) };
  }
}

export function saveSet(set: PrevizSet, storage: KeyValueStore): void {
  storage.setItem(SET_KEY, JSON.stringify(set));
}

/** Whether a set kept in `storage` (any project's, or one put aside as damaged) places the imported file `key`. */
export function anySetPlaces(key: string, storage: Pick<Storage, "length" | "key" | "getItem">): boolean {
  const quoted = JSON.stringify(key);
  for (let i = 0; i < storage.length; i++) {
    const name = storage.key(i);
    if (name?.startsWith(SET_KEY) && storage.getItem(name)?.includes(quoted)) return true;
  }
  return false;
}
