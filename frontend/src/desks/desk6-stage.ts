// The master desk's stages: scenes whose actors and cameras move by keyframes on a timeline, their JSON
// form (export, the browser's store and what the AI generation returns; the earlier form with one move
// from a point to a point still reads), where everything is at a moment, and the keyframe edits.

import { fail, isRecord, newId, vec3 as finiteVec3 } from "./doc-checks";
import { DEFAULT_FOV, sampleNumber, sampleVec3, sortedKeys, type MannequinClip, type Vec3, type View } from "./stage";
import { parseJsonReply } from "./text-model";

export interface ActorKey {
  /** Seconds from the start of the scene. */
  t: number;
  position: Vec3;
  /** Degrees about the vertical; 0 faces +z. */
  yaw: number;
}

export interface Actor {
  id: string;
  name: string;
  color: string;
  /** The kit mannequin that plays the actor. */
  figure: string;
  keys: ActorKey[];
}

export interface CameraKey {
  t: number;
  position: Vec3;
  target: Vec3;
  fovDeg: number;
}

export interface CameraShot {
  id: string;
  name: string;
  keys: CameraKey[];
}

export interface DeskScene {
  id: string;
  name: string;
  /** Set when the scene is one of the project's, opened from the main application. */
  linked?: boolean;
  duration: number;
  actors: Actor[];
  cameras: CameraShot[];
}

export interface Stage {
  id: string;
  name: string;
  scenes: DeskScene[];
}

export const STAGE_FORMAT = "tarnis-desk6-stage";
const STAGE_VERSION = 2;
export const FIGURES = ["mannequin-tall", "mannequin-slim"] as const;
export const MIN_DURATION = 1;
export const MAX_DURATION = 60;

export const STAGE_RULES = `你是总导演台的舞台设计师。根据用户的描述只输出一个 JSON 对象，不要其他文字：
{"name": "舞台名", "scenes": [{"name": "场景名", "duration": 秒数(1到60),
  "actors": [{"name": "演员名", "color": "#RRGGBB", "keys": [{"t": 秒, "position": [x, 0, z], "yaw": 朝向角度(0 朝 +z)}]}],
  "cameras": [{"name": "机位名", "keys": [{"t": 秒, "position": [x, y, z], "target": [x, y, z], "fovDeg": 视野角度(20到90)}]}]}]}
坐标单位为米，y 向上，舞台在 ±10 米之内；每个演员和机位至少一个关键帧，每个场景至少一个机位。`;

// ---- reading: every field checked ----

// A stage point beyond a kilometre is a mistake, refused rather than clamped.
function vec3(v: unknown, what: string): Vec3 {
  const point = finiteVec3(v, what);
  if (point.some((n) => Math.abs(n) > 1000)) fail(`${what} 应为 [x, y, z]`);
  return point;
}

function text(v: unknown, fallback: string): string {
  return typeof v === "string" && v.trim() !== "" ? v.trim() : fallback;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const clamp = (n: number, low: number, high: number) => Math.min(high, Math.max(low, n));
const COLOR = /^#[0-9a-fA-F]{6}$/;

/** The degrees an actor faces when walking from `from` to `to` (0 when it stays put). */
export function headingOf(from: Vec3, to: Vec3): number {
  const dx = to[0] - from[0];
  const dz = to[2] - from[2];
  return Math.hypot(dx, dz) < 1e-6 ? 0 : (Math.atan2(dx, dz) * 180) / Math.PI;
}

function timeOf(v: unknown, duration: number, what: string): number {
  if (!finite(v)) fail(`${what} 应为秒数`);
  return clamp(v, 0, duration);
}

function actorKeys(a: Record<string, unknown>, duration: number, what: string): ActorKey[] {
  if (Array.isArray(a.keys)) {
    if (a.keys.length === 0) fail(`${what}.keys 至少要有一个关键帧`);
    return a.keys.map((k: unknown, i: number) => {
      if (!isRecord(k)) fail(`${what}.keys[${i}] 应为对象`);
      return { t: timeOf(k.t, duration, `${what}.keys[${i}].t`), position: vec3(k.position, `${what}.keys[${i}].position`), yaw: finite(k.yaw) ? k.yaw : 0 };
    });
  }
  // The earlier form: one walk from `from` to `to` over the whole scene.
  const from = vec3(a.from, `${what}.from`);
  if (a.to === undefined) return [{ t: 0, position: from, yaw: 0 }];
  const to = vec3(a.to, `${what}.to`);
  const yaw = headingOf(from, to);
  return [
    { t: 0, position: from, yaw },
    { t: duration, position: to, yaw },
  ];
}

function view(v: unknown, what: string): { position: Vec3; target: Vec3; fovDeg: number } {
  if (!isRecord(v)) fail(`${what} 应为对象`);
  return { position: vec3(v.position, `${what}.position`), target: vec3(v.target, `${what}.target`), fovDeg: finite(v.fovDeg) ? clamp(v.fovDeg, 10, 120) : DEFAULT_FOV };
}

function cameraKeys(c: Record<string, unknown>, duration: number, what: string): CameraKey[] {
  if (Array.isArray(c.keys)) {
    if (c.keys.length === 0) fail(`${what}.keys 至少要有一个关键帧`);
    return c.keys.map((k: unknown, i: number) => {
      if (!isRecord(k)) fail(`${what}.keys[${i}] 应为对象`);
      return { t: timeOf(k.t, duration, `${what}.keys[${i}].t`), ...view(k, `${what}.keys[${i}]`) };
    });
  }
  const from = view(c.from, `${what}.from`);
  if (c.to === undefined) return [{ t: 0, ...from }];
  return [
    { t: 0, ...from },
    { t: duration, ...view(c.to, `${what}.to`) },
  ];
}

function sortedKeysOf<K extends { t: number }>(keys: K[]): K[] {
  return sortedKeys(keys.map((key) => ({ t: key.t, value: key }))).map(({ value }) => value);
}

/** A stage from a parsed document (an export, the browser's store or the AI's reply); ids kept when given. */
export function stageFrom(doc: unknown): Stage {
  if (!isRecord(doc)) fail("舞台应为 JSON 对象");
  if (!Array.isArray(doc.scenes) || doc.scenes.length === 0) fail("舞台至少要有一个场景（scenes）");
  const id = (v: unknown, prefix: string) => (typeof v === "string" && v !== "" ? v : newId(prefix));
  const scenes = doc.scenes.map((s: unknown, i: number): DeskScene => {
    if (!isRecord(s)) fail(`scenes[${i}] 应为对象`);
    const duration = finite(s.duration) ? clamp(s.duration, MIN_DURATION, MAX_DURATION) : 5;
    const actors = (Array.isArray(s.actors) ? s.actors : []).map((a: unknown, j: number): Actor => {
      const what = `scenes[${i}].actors[${j}]`;
      if (!isRecord(a)) fail(`${what} 应为对象`);
      const figure = FIGURES.includes(a.figure as (typeof FIGURES)[number]) ? (a.figure as string) : FIGURES[j % FIGURES.length];
      return {
        id: id(a.id, "actor"),
        name: text(a.name, `演员 ${j + 1}`),
        color: typeof a.color === "string" && COLOR.test(a.color) ? a.color : "#60a5fa",
        figure,
        keys: sortedKeysOf(actorKeys(a, duration, what)),
      };
    });
    const cameras = (Array.isArray(s.cameras) ? s.cameras : []).map((c: unknown, j: number): CameraShot => {
      const what = `scenes[${i}].cameras[${j}]`;
      if (!isRecord(c)) fail(`${what} 应为对象`);
      return { id: id(c.id, "camera"), name: text(c.name, `机位 ${j + 1}`), keys: sortedKeysOf(cameraKeys(c, duration, what)) };
    });
    if (cameras.length === 0) fail(`scenes[${i}] 没有机位`);
    return { id: id(s.id, "scene"), name: text(s.name, `场景 ${i + 1}`), ...(s.linked === true ? { linked: true } : {}), duration, actors, cameras };
  });
  return { id: id(doc.id, "stage"), name: text(doc.name, "新舞台"), scenes };
}

/** Reads a stage from JSON text (an export or the AI's reply) as a new stage: fresh ids throughout. */
export function parseStage(textOfStage: string): Stage {
  const stage = stageFrom(parseJsonReply(textOfStage));
  return renewIds(stage);
}

function renewIds(stage: Stage): Stage {
  return {
    ...stage,
    id: newId("stage"),
    scenes: stage.scenes.map((scene) => ({
      ...scene,
      id: newId("scene"),
      actors: scene.actors.map((a) => ({ ...a, id: newId("actor") })),
      cameras: scene.cameras.map((c) => ({ ...c, id: newId("camera") })),
    })),
  };
}

export function stageJson(stage: Stage): string {
  return JSON.stringify(
    {
      format: STAGE_FORMAT,
      version: STAGE_VERSION,
      name: stage.name,
      scenes: stage.scenes.map(({ name, duration, actors, cameras }) => ({
        name,
        duration,
        actors: actors.map(({ name: n, color, figure, keys }) => ({ name: n, color, figure, keys })),
        cameras: cameras.map(({ name: n, keys }) => ({ name: n, keys })),
      })),
    },
    null,
    2,
  );
}

// ---- where things are at a moment ----

/** The walk's pace at which its steps meet the ground (metres per second); faster moves run. */
export const WALK_SPEED = 1.3;
export const RUN_SPEED = 3.2;
const RUN_ABOVE = 2.2;

export interface ActorState {
  position: Vec3;
  yaw: number;
  clip: MannequinClip;
  /** Seconds into the clip: steps follow the distance walked, so scrubbing and playing agree. */
  clipTime: number;
}

const keyPositions = (actor: Actor) => actor.keys.map((k) => ({ t: k.t, value: k.position }));

/** Samples per second of the distance table: fine enough that steps keep to the ground. */
const DISTANCE_RATE = 30;
const travelled = new WeakMap<Actor, Float64Array>();

/**
 * How far the actor has travelled (over the ground) by time `t`. The running total is worked out once per
 * actor (an edit makes a new actor object) and read here by interpolation, so playing costs no more late in
 * a long scene than early on.
 */
function distanceBy(actor: Actor, t: number): number {
  if (actor.keys.length < 2 || t <= actor.keys[0].t) return 0;
  let table = travelled.get(actor);
  if (!table) {
    const end = actor.keys[actor.keys.length - 1].t;
    const count = Math.max(2, Math.ceil(end * DISTANCE_RATE) + 1);
    table = new Float64Array(count);
    const positions = keyPositions(actor);
    let last = sampleVec3(positions, 0);
    for (let i = 1; i < count; i++) {
      const next = sampleVec3(positions, i / DISTANCE_RATE);
      table[i] = table[i - 1] + Math.hypot(next[0] - last[0], next[2] - last[2]);
      last = next;
    }
    travelled.set(actor, table);
  }
  const at = Math.min(table.length - 1, t * DISTANCE_RATE);
  const i = Math.floor(at);
  return i + 1 < table.length ? table[i] + (table[i + 1] - table[i]) * (at - i) : table[i];
}

export function actorStateAt(actor: Actor, t: number): ActorState {
  const positions = keyPositions(actor);
  const position = sampleVec3(positions, t);
  const yaw = sampleNumber(
    actor.keys.map((k) => ({ t: k.t, value: k.yaw })),
    t,
  );
  const h = 0.05;
  const ahead = sampleVec3(positions, t + h);
  const behind = sampleVec3(positions, t - h);
  const speed = Math.hypot(ahead[0] - behind[0], ahead[2] - behind[2]) / (2 * h);
  if (speed < 0.05) return { position, yaw, clip: "idle", clipTime: t };
  const travelled = distanceBy(actor, t);
  return speed > RUN_ABOVE
    ? { position, yaw, clip: "run", clipTime: travelled / RUN_SPEED }
    : { position, yaw, clip: "walk", clipTime: travelled / WALK_SPEED };
}

export function cameraViewAt(camera: CameraShot, t: number): View & { fovDeg: number } {
  const track = (pick: (k: CameraKey) => Vec3) => camera.keys.map((k) => ({ t: k.t, value: pick(k) }));
  return {
    position: sampleVec3(track((k) => k.position), t),
    target: sampleVec3(track((k) => k.target), t),
    fovDeg: sampleNumber(
      camera.keys.map((k) => ({ t: k.t, value: k.fovDeg })),
      t,
    ),
  };
}

// ---- keyframe edits (each returns new keys; the page records them as one undoable step) ----

/** Keys closer than this to the playhead are the key at the playhead. */
export const KEY_SNAP = 0.05;

/** Puts a key at its time: replaces one within `KEY_SNAP`, else inserts it in order. */
export function setKey<K extends { t: number }>(keys: readonly K[], key: K): K[] {
  const rest = keys.filter((k) => Math.abs(k.t - key.t) >= KEY_SNAP);
  return sortedKeysOf([...rest, key]);
}

/** Moves the key at index `index` to time `t` (within the scene; it may not land on another key). */
export function moveKey<K extends { t: number }>(keys: readonly K[], index: number, t: number, duration: number): K[] {
  const moved = { ...keys[index], t: clamp(t, 0, duration) };
  const others = keys.filter((_, i) => i !== index);
  if (others.some((k) => Math.abs(k.t - moved.t) < KEY_SNAP)) return [...keys];
  return sortedKeysOf([...others, moved]);
}

/** Deletes a key; the last key stays (an actor or camera is always somewhere). */
export function deleteKey<K>(keys: readonly K[], index: number): K[] {
  return keys.length <= 1 ? [...keys] : keys.filter((_, i) => i !== index);
}

export function newActor(index: number, at: Vec3): Actor {
  const colors = ["#3b82f6", "#ef4444", "#22c55e", "#f59e0b", "#a855f7", "#14b8a6"];
  return { id: newId("actor"), name: `演员 ${index + 1}`, color: colors[index % colors.length], figure: FIGURES[index % FIGURES.length], keys: [{ t: 0, position: at, yaw: 0 }] };
}

export function newCamera(index: number, view: CameraKey): CameraShot {
  return { id: newId("camera"), name: `机位 ${index + 1}`, keys: [view] };
}

export function newScene(index: number): DeskScene {
  return {
    id: newId("scene"),
    name: `场景 ${index + 1}`,
    duration: 5,
    actors: [newActor(0, [0, 0, 0])],
    cameras: [newCamera(0, { t: 0, position: [0, 2.5, 8], target: [0, 1, 0], fovDeg: DEFAULT_FOV })],
  };
}

export function starterStage(): Stage {
  return stageFrom({
    name: "默认舞台",
    scenes: [
      {
        name: "开场",
        duration: 4,
        actors: [
          { name: "甲", color: "#3b82f6", figure: "mannequin-tall", from: [-3, 0, 0], to: [-1, 0, 0] },
          { name: "乙", color: "#ef4444", figure: "mannequin-slim", from: [3, 0, 1], to: [1, 0, 0] },
        ],
        cameras: [
          { name: "全景推", from: { position: [0, 4, 12], target: [0, 1, 0] }, to: { position: [0, 3, 7], target: [0, 1, 0] } },
          { name: "侧跟", from: { position: [-8, 2, 3], target: [-2, 1, 0] }, to: { position: [-5, 2, 3], target: [0, 1, 0] } },
        ],
      },
    ],
  });
}
