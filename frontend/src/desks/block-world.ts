// The viewfinder's block world: unit blocks on a grid, the sky, saved cameras and a camera path; its
// JSON export and import, and the AI director's plan that rewrites it.

import type { Vec3 } from "./stage/motion";
import { DEFAULT_ENVIRONMENT, SKIES, type Environment, type Sky } from "./stage/sky";
import { parseJsonReply } from "./text-model";

// The sky and point types are the stage core's; the older pages still take them from here.
export { DEFAULT_ENVIRONMENT, SKIES, type Environment, type Sky, type Vec3 };

export interface Block {
  x: number;
  y: number;
  z: number;
  color: string;
}

export interface CameraPose {
  name: string;
  position: Vec3;
  target: Vec3;
}

export interface BlockScene {
  environment: Environment;
  blocks: Block[];
  cameras: CameraPose[];
  cameraPath: CameraPose[];
}

export const SCENE_FORMAT = "tarnis-viewfinder-scene";
const SCENE_VERSION = 1;
/** A plan or an import may not flood the page with blocks. */
export const MAX_BLOCKS = 20000;
const WORLD_LIMIT = 256;

export function emptyScene(): BlockScene {
  return { environment: { ...DEFAULT_ENVIRONMENT }, blocks: [], cameras: [], cameraPath: [] };
}

const keyOf = (x: number, y: number, z: number) => `${x},${y},${z}`;

/** Places a block (replacing one at the same cell) or removes it. */
export function placeBlock(scene: BlockScene, block: Block): BlockScene {
  const rest = scene.blocks.filter((b) => keyOf(b.x, b.y, b.z) !== keyOf(block.x, block.y, block.z));
  return { ...scene, blocks: [...rest, block] };
}

export function removeBlock(scene: BlockScene, x: number, y: number, z: number): BlockScene {
  return { ...scene, blocks: scene.blocks.filter((b) => keyOf(b.x, b.y, b.z) !== keyOf(x, y, z)) };
}

/** The scene as a file says it; `importScene` reads it back. Kept in the browser without indentation. */
export function exportScene(scene: BlockScene, indent = 2): string {
  return JSON.stringify({ format: SCENE_FORMAT, version: SCENE_VERSION, ...scene }, null, indent);
}

// ---- reading outside JSON: every field checked, nothing taken on trust ----

class ShapeError extends Error {}

function fail(message: string): never {
  throw new ShapeError(message);
}

function record(value: unknown, what: string): Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) fail(`${what} 应为对象`);
  return value as Record<string, unknown>;
}

function list(value: unknown, what: string): unknown[] {
  if (value === undefined) return [];
  if (!Array.isArray(value)) fail(`${what} 应为数组`);
  return value;
}

function num(value: unknown, what: string, fallback?: number): number {
  if (value === undefined && fallback !== undefined) return fallback;
  if (typeof value !== "number" || !Number.isFinite(value)) fail(`${what} 应为数字`);
  return value;
}

function cell(value: unknown, what: string): number {
  const n = Math.round(num(value, what));
  if (Math.abs(n) > WORLD_LIMIT) fail(`${what} 超出范围（±${WORLD_LIMIT}）`);
  return n;
}

function vec(value: unknown, what: string): Vec3 {
  if (!Array.isArray(value) || value.length !== 3) fail(`${what} 应为 [x, y, z]`);
  return [num(value[0], what), num(value[1], what), num(value[2], what)];
}

const COLOR = /^#[0-9a-fA-F]{6}$/;
function color(value: unknown, what: string): string {
  if (value === undefined) return "#9ca3af";
  if (typeof value !== "string" || !COLOR.test(value)) fail(`${what} 应为 #RRGGBB 颜色`);
  return value;
}

const clamp01 = (n: number) => Math.min(1, Math.max(0, n));

function environment(value: unknown): Environment {
  if (value === undefined) return { ...DEFAULT_ENVIRONMENT };
  const env = record(value, "environment");
  const sky = env.sky ?? DEFAULT_ENVIRONMENT.sky;
  if (!SKIES.includes(sky as Sky)) fail(`environment.sky 只能是 ${SKIES.join("、")}`);
  return {
    sky: sky as Sky,
    fog: clamp01(num(env.fog, "environment.fog", DEFAULT_ENVIRONMENT.fog)),
    ambient: clamp01(num(env.ambient, "environment.ambient", DEFAULT_ENVIRONMENT.ambient)),
    sun: clamp01(num(env.sun, "environment.sun", DEFAULT_ENVIRONMENT.sun)),
  };
}

function camera(value: unknown, index: number, what: string): CameraPose {
  const cam = record(value, `${what}[${index}]`);
  const name = typeof cam.name === "string" && cam.name.trim() !== "" ? cam.name : `机位 ${index + 1}`;
  return { name, position: vec(cam.position, `${what}[${index}].position`), target: vec(cam.target, `${what}[${index}].target`) };
}

function checkCount(blocks: Block[]): Block[] {
  if (blocks.length > MAX_BLOCKS) fail(`方块太多（最多 ${MAX_BLOCKS} 个）`);
  return blocks;
}

export function importScene(text: string): BlockScene {
  const doc = record(parseJsonReply(text), "场景");
  if (doc.format !== SCENE_FORMAT) throw new Error("不是取景器导出的场景文件");
  const blocks = list(doc.blocks, "blocks").map((value, i) => {
    const b = record(value, `blocks[${i}]`);
    return { x: cell(b.x, `blocks[${i}].x`), y: cell(b.y, `blocks[${i}].y`), z: cell(b.z, `blocks[${i}].z`), color: color(b.color, `blocks[${i}].color`) };
  });
  return {
    environment: environment(doc.environment),
    blocks: dedupe(checkCount(blocks)),
    cameras: list(doc.cameras, "cameras").map((c, i) => camera(c, i, "cameras")),
    cameraPath: list(doc.cameraPath, "cameraPath").map((c, i) => camera(c, i, "cameraPath")),
  };
}

function dedupe(blocks: Block[]): Block[] {
  const byCell = new Map<string, Block>();
  for (const block of blocks) byCell.set(keyOf(block.x, block.y, block.z), block);
  return [...byCell.values()];
}

// ---- the AI director's plan ----

export interface Plan {
  intent: string;
  clearScene: boolean;
  environment: Environment;
  objects: Block[];
  cameras: CameraPose[];
  cameraPath: CameraPose[];
  notes: string;
}

export const PLAN_SYSTEM_PROMPT = `你是方块世界的 AI 导演。只输出一个 JSON 对象，不要任何其他文字，格式严格如下：
{"version": 3, "intent": "一句话说明意图", "clearScene": true 或 false,
 "environment": {"sky": "day" | "sunset" | "night" | "studio", "fog": 0到1, "ambient": 0到1, "sun": 0到1},
 "objects": [{"x": 整数, "y": 整数(0 为地面), "z": 整数, "size": [宽, 高, 深](可省略，默认 [1,1,1]), "color": "#RRGGBB"}],
 "cameras": [{"name": "机位名", "position": [x, y, z], "target": [x, y, z]}],
 "cameraPath": [{"name": "关键点", "position": [x, y, z], "target": [x, y, z]}],
 "notes": "给摄影师的备注"}
坐标单位为方块，场景保持在 ±64 之内。`;

/** Reads the model's reply as a strict plan; any deviation is an error that says what is wrong. */
export function parsePlan(reply: string): Plan {
  const doc = record(parseJsonReply(reply), "计划");
  if (doc.version !== 3) fail("计划的 version 必须是 3");
  const objects: Block[] = [];
  list(doc.objects, "objects").forEach((value, i) => {
    const o = record(value, `objects[${i}]`);
    const [w, h, d] = o.size === undefined ? [1, 1, 1] : vec(o.size, `objects[${i}].size`).map((n) => Math.max(1, Math.round(n)));
    const x = cell(o.x, `objects[${i}].x`);
    const y = cell(o.y, `objects[${i}].y`);
    const z = cell(o.z, `objects[${i}].z`);
    const c = color(o.color, `objects[${i}].color`);
    if (w * h * d > MAX_BLOCKS) fail(`objects[${i}] 太大`);
    for (let dx = 0; dx < w; dx++) for (let dy = 0; dy < h; dy++) for (let dz = 0; dz < d; dz++) objects.push({ x: x + dx, y: y + dy, z: z + dz, color: c });
    checkCount(objects);
  });
  return {
    intent: typeof doc.intent === "string" ? doc.intent : "",
    clearScene: doc.clearScene === true,
    environment: environment(doc.environment),
    objects,
    cameras: list(doc.cameras, "cameras").map((c, i) => camera(c, i, "cameras")),
    cameraPath: list(doc.cameraPath, "cameraPath").map((c, i) => camera(c, i, "cameraPath")),
    notes: typeof doc.notes === "string" ? doc.notes : "",
  };
}

export function applyPlan(scene: BlockScene, plan: Plan): BlockScene {
  const base = plan.clearScene ? [] : scene.blocks;
  return {
    environment: plan.environment,
    blocks: dedupe(checkCount([...base, ...plan.objects])),
    cameras: plan.cameras.length > 0 ? plan.cameras : scene.cameras,
    cameraPath: plan.cameraPath.length > 0 ? plan.cameraPath : scene.cameraPath,
  };
}
