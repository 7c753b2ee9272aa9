// A small perspective renderer for the desks' 3D views: shaded boxes on a ground grid under a sky,
// drawn back to front on a 2D canvas, and the ray under a pointer for picking.

import type { Environment, Vec3 } from "./block-world";

export interface Box {
  min: Vec3;
  size: Vec3;
  color: string;
  /** Faces known to be hidden (−x, +x, −y, +y, −z, +z), skipped when drawing. */
  hidden?: readonly boolean[];
}

export interface View {
  position: Vec3;
  target: Vec3;
  fovDeg?: number;
}

const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const scale = (a: Vec3, k: number): Vec3 => [a[0] * k, a[1] * k, a[2] * k];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const normalize = (a: Vec3): Vec3 => {
  const length = Math.hypot(a[0], a[1], a[2]) || 1;
  return scale(a, 1 / length);
};

export const vec = { sub, add, scale, dot, cross, normalize };

interface Basis {
  position: Vec3;
  forward: Vec3;
  right: Vec3;
  up: Vec3;
  focal: number;
  cx: number;
  cy: number;
}

function basis(view: View, width: number, height: number): Basis {
  const forward = normalize(sub(view.target, view.position));
  let right = cross(forward, [0, 1, 0]);
  if (Math.hypot(...right) < 1e-6) right = [1, 0, 0];
  right = normalize(right);
  const up = cross(right, forward);
  const focal = height / 2 / Math.tan(((view.fovDeg ?? 60) * Math.PI) / 360);
  return { position: view.position, forward, right, up, focal, cx: width / 2, cy: height / 2 };
}

const NEAR = 0.05;

function project(b: Basis, p: Vec3): [number, number, number] | null {
  const d = sub(p, b.position);
  const z = dot(d, b.forward);
  if (z < NEAR) return null;
  return [b.cx + (dot(d, b.right) * b.focal) / z, b.cy - (dot(d, b.up) * b.focal) / z, z];
}

const SKY_COLORS: Record<Environment["sky"], [string, string]> = {
  day: ["#7db7f0", "#d8ecfb"],
  sunset: ["#3b2a5a", "#f29a5b"],
  night: ["#05070f", "#1b2340"],
  studio: ["#3a3a3a", "#8a8a8a"],
};

const FACES: Array<{ normal: Vec3; corners: Vec3[] }> = [
  { normal: [-1, 0, 0], corners: [[0, 0, 0], [0, 0, 1], [0, 1, 1], [0, 1, 0]] },
  { normal: [1, 0, 0], corners: [[1, 0, 0], [1, 1, 0], [1, 1, 1], [1, 0, 1]] },
  { normal: [0, -1, 0], corners: [[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]] },
  { normal: [0, 1, 0], corners: [[0, 1, 0], [0, 1, 1], [1, 1, 1], [1, 1, 0]] },
  { normal: [0, 0, -1], corners: [[0, 0, 0], [0, 1, 0], [1, 1, 0], [1, 0, 0]] },
  { normal: [0, 0, 1], corners: [[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]] },
];

const SUN_DIRECTION = normalize([0.4, 1, 0.3]);

function shade(color: string, light: number): string {
  const n = parseInt(color.slice(1), 16);
  const k = Math.max(0, Math.min(1.2, light));
  const channel = (shift: number) => Math.min(255, Math.round(((n >> shift) & 255) * k));
  return `rgb(${channel(16)},${channel(8)},${channel(0)})`;
}

export function renderScene(ctx: CanvasRenderingContext2D, boxes: readonly Box[], view: View, env: Environment): void {
  const { width, height } = ctx.canvas;
  const b = basis(view, width, height);
  const [top, bottom] = SKY_COLORS[env.sky];
  const sky = ctx.createLinearGradient(0, 0, 0, height);
  sky.addColorStop(0, top);
  sky.addColorStop(1, bottom);
  ctx.fillStyle = sky;
  ctx.fillRect(0, 0, width, height);

  // Ground grid around the camera.
  ctx.strokeStyle = env.sky === "night" ? "rgba(120,140,200,0.25)" : "rgba(60,60,60,0.35)";
  ctx.lineWidth = 1;
  const gx = Math.round(view.position[0]);
  const gz = Math.round(view.position[2]);
  ctx.beginPath();
  for (let i = -40; i <= 40; i += 2) {
    for (const [from, to] of [
      [[gx + i, 0, gz - 40], [gx + i, 0, gz + 40]],
      [[gx - 40, 0, gz + i], [gx + 40, 0, gz + i]],
    ] as Array<[Vec3, Vec3]>) {
      for (let s = 0; s < 8; s++) {
        const a = project(b, add(from, scale(sub(to, from), s / 8)));
        const c = project(b, add(from, scale(sub(to, from), (s + 1) / 8)));
        if (!a || !c) continue;
        ctx.moveTo(a[0], a[1]);
        ctx.lineTo(c[0], c[1]);
      }
    }
  }
  ctx.stroke();

  const faces: Array<{ depth: number; points: Array<[number, number, number]>; fill: string }> = [];
  for (const box of boxes) {
    FACES.forEach((face, index) => {
      if (box.hidden?.[index]) return;
      const corners = face.corners.map((c) => add(box.min, [c[0] * box.size[0], c[1] * box.size[1], c[2] * box.size[2]]));
      const center = scale(corners.reduce(add, [0, 0, 0] as Vec3), 0.25);
      if (dot(face.normal, sub(view.position, center)) <= 0) return;
      const points = corners.map((c) => project(b, c));
      if (points.some((p) => p === null)) return;
      const light = env.ambient + env.sun * Math.max(0, dot(face.normal, SUN_DIRECTION));
      faces.push({ depth: Math.hypot(...sub(center, view.position)), points: points as Array<[number, number, number]>, fill: shade(box.color, light) });
    });
  }
  faces.sort((x, y) => y.depth - x.depth);
  for (const face of faces) {
    ctx.beginPath();
    ctx.moveTo(face.points[0][0], face.points[0][1]);
    for (const p of face.points.slice(1)) ctx.lineTo(p[0], p[1]);
    ctx.closePath();
    ctx.fillStyle = face.fill;
    ctx.fill();
    ctx.strokeStyle = "rgba(0,0,0,0.18)";
    ctx.stroke();
  }
  if (env.fog > 0) {
    ctx.fillStyle = `rgba(200,200,210,${env.fog * 0.5})`;
    ctx.fillRect(0, 0, width, height);
  }
}

/** The ray from the camera through a pixel of the canvas. */
export function pointerRay(view: View, width: number, height: number, x: number, y: number): { origin: Vec3; direction: Vec3 } {
  const b = basis(view, width, height);
  const direction = normalize(add(b.forward, add(scale(b.right, (x - b.cx) / b.focal), scale(b.up, (b.cy - y) / b.focal))));
  return { origin: view.position, direction };
}

/** The nearest unit cell the ray hits and the normal of the face it enters by, or the ground cell. */
export function pickCell(
  cells: ReadonlyArray<{ x: number; y: number; z: number }>,
  ray: { origin: Vec3; direction: Vec3 },
): { cell: Vec3; normal: Vec3; ground: boolean } | null {
  let best: { t: number; cell: Vec3; normal: Vec3; ground: boolean } | null = null;
  for (const c of cells) {
    let tNear = -Infinity;
    let tFar = Infinity;
    let normal: Vec3 = [0, 1, 0];
    const min: Vec3 = [c.x, c.y, c.z];
    let missed = false;
    for (let axis = 0; axis < 3; axis++) {
      const o = ray.origin[axis];
      const d = ray.direction[axis];
      if (Math.abs(d) < 1e-9) {
        if (o < min[axis] || o > min[axis] + 1) missed = true;
        continue;
      }
      let t1 = (min[axis] - o) / d;
      let t2 = (min[axis] + 1 - o) / d;
      let sign = -1;
      if (t1 > t2) {
        [t1, t2] = [t2, t1];
        sign = 1;
      }
      if (t1 > tNear) {
        tNear = t1;
        normal = [0, 0, 0];
        normal[axis] = sign;
      }
      tFar = Math.min(tFar, t2);
    }
    if (missed || tNear > tFar || tNear < 0) continue;
    if (!best || tNear < best.t) best = { t: tNear, cell: min, normal, ground: false };
  }
  if (ray.direction[1] < -1e-6) {
    const t = -ray.origin[1] / ray.direction[1];
    if (!best || t < best.t) {
      const hit = add(ray.origin, scale(ray.direction, t));
      best = { t, cell: [Math.floor(hit[0]), -1, Math.floor(hit[2])], normal: [0, 1, 0], ground: true };
    }
  }
  return best && { cell: best.cell, normal: best.normal, ground: best.ground };
}
