// The master desk's stages: scenes with actor moves and camera moves over a timeline, their JSON form
// (export, and what the AI generation must return) and where everything is at a moment.

import type { Vec3 } from "./block-world";
import { fail, isRecord, mix, newId, vec3 as finiteVec3 } from "./doc-checks";
import type { View } from "./render3d";
import { parseJsonReply } from "./text-model";

export interface Actor {
  name: string;
  color: string;
  from: Vec3;
  to: Vec3;
}

export interface CameraMove {
  name: string;
  from: View;
  to: View;
}

export interface DeskScene {
  id: string;
  name: string;
  /** Set when the scene is one of the project's, opened from the main application. */
  linked?: boolean;
  duration: number;
  actors: Actor[];
  cameras: CameraMove[];
}

export interface Stage {
  id: string;
  name: string;
  scenes: DeskScene[];
}

export const STAGE_FORMAT = "tarnis-desk6-stage";

export const STAGE_RULES = `你是总导演台的舞台设计师。根据用户的描述只输出一个 JSON 对象，不要其他文字：
{"name": "舞台名", "scenes": [{"name": "场景名", "duration": 秒数(1到60),
  "actors": [{"name": "演员名", "color": "#RRGGBB", "from": [x, 0, z], "to": [x, 0, z]}],
  "cameras": [{"name": "机位名", "from": {"position": [x, y, z], "target": [x, y, z]}, "to": {"position": [x, y, z], "target": [x, y, z]}}]}]}
坐标单位为米，舞台在 ±10 米之内，每个场景至少一个机位。`;

// A stage point beyond a kilometre is a mistake, refused rather than clamped.
function vec3(v: unknown, what: string): Vec3 {
  const point = finiteVec3(v, what);
  if (point.some((n) => Math.abs(n) > 1000)) fail(`${what} 应为 [x, y, z]`);
  return point;
}

function view(v: unknown, what: string): View {
  if (!isRecord(v)) fail(`${what} 应为对象`);
  return { position: vec3(v.position, `${what}.position`), target: vec3(v.target, `${what}.target`) };
}

function name(v: unknown, fallback: string): string {
  return typeof v === "string" && v.trim() !== "" ? v.trim() : fallback;
}

/** Reads a stage from JSON text (an export or the AI's reply); every field is checked. */
export function parseStage(text: string): Stage {
  const doc = parseJsonReply(text);
  if (!isRecord(doc)) fail("舞台应为 JSON 对象");
  if (!Array.isArray(doc.scenes) || doc.scenes.length === 0) fail("舞台至少要有一个场景（scenes）");
  const scenes = doc.scenes.map((s: unknown, i: number): DeskScene => {
    if (!isRecord(s)) fail(`scenes[${i}] 应为对象`);
    const duration = typeof s.duration === "number" && Number.isFinite(s.duration) ? Math.min(60, Math.max(1, s.duration)) : 5;
    const actors = (Array.isArray(s.actors) ? s.actors : []).map((a: unknown, j: number) => {
      if (!isRecord(a)) fail(`scenes[${i}].actors[${j}] 应为对象`);
      const color = typeof a.color === "string" && /^#[0-9a-fA-F]{6}$/.test(a.color) ? a.color : "#60a5fa";
      const from = vec3(a.from, `scenes[${i}].actors[${j}].from`);
      return { name: name(a.name, `演员 ${j + 1}`), color, from, to: a.to === undefined ? from : vec3(a.to, `scenes[${i}].actors[${j}].to`) };
    });
    const cameras = (Array.isArray(s.cameras) ? s.cameras : []).map((c: unknown, j: number) => {
      if (!isRecord(c)) fail(`scenes[${i}].cameras[${j}] 应为对象`);
      const from = view(c.from, `scenes[${i}].cameras[${j}].from`);
      return { name: name(c.name, `机位 ${j + 1}`), from, to: c.to === undefined ? from : view(c.to, `scenes[${i}].cameras[${j}].to`) };
    });
    if (cameras.length === 0) fail(`scenes[${i}] 没有机位`);
    return { id: newId("scene"), name: name(s.name, `场景 ${i + 1}`), duration, actors, cameras };
  });
  return { id: newId("stage"), name: name(doc.name, "新舞台"), scenes };
}

export function stageJson(stage: Stage): string {
  const { name: stageName, scenes } = stage;
  return JSON.stringify(
    { format: STAGE_FORMAT, name: stageName, scenes: scenes.map(({ name: n, duration, actors, cameras }) => ({ name: n, duration, actors, cameras })) },
    null,
    2,
  );
}

const fraction = (scene: DeskScene, t: number) => Math.min(1, Math.max(0, t / scene.duration));

export function actorAt(actor: Actor, scene: DeskScene, t: number): Vec3 {
  return mix(actor.from, actor.to, fraction(scene, t));
}

export function cameraAt(camera: CameraMove, scene: DeskScene, t: number): View {
  const f = fraction(scene, t);
  return { position: mix(camera.from.position, camera.to.position, f), target: mix(camera.from.target, camera.to.target, f) };
}

export function starterStage(): Stage {
  return {
    id: newId("stage"),
    name: "默认舞台",
    scenes: [
      {
        id: newId("scene"),
        name: "开场",
        duration: 4,
        actors: [
          { name: "甲", color: "#3b82f6", from: [-3, 0, 0], to: [-1, 0, 0] },
          { name: "乙", color: "#ef4444", from: [3, 0, 1], to: [1, 0, 0] },
        ],
        cameras: [
          { name: "全景推", from: { position: [0, 4, 12], target: [0, 1, 0] }, to: { position: [0, 3, 7], target: [0, 1, 0] } },
          { name: "侧跟", from: { position: [-8, 2, 3], target: [-2, 1, 0] }, to: { position: [-5, 2, 3], target: [0, 1, 0] } },
        ],
      },
    ],
  };
}
