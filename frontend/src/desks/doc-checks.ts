// Small pieces shared by the desks' document readers (stages, storyboard scenes) and their motion: checks
// that fail with a message the user can read, the blend between two points, and fresh ids.

import type { Vec3 } from "./block-world";

export function fail(message: string): never {
  throw new Error(message);
}

export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Three finite numbers, else a failure naming `what`; each reader applies its own range to them. */
export function vec3(v: unknown, what: string): Vec3 {
  if (!Array.isArray(v) || v.length !== 3 || !v.every(finite)) fail(`${what} 应为 [x, y, z]`);
  return [v[0], v[1], v[2]];
}

export const mix = (a: Vec3, b: Vec3, k: number): Vec3 => [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k];

// Unique within a page's life (the counter) and across sessions (the time); ids are never parsed.
let counter = 0;
export function newId(prefix: string): string {
  counter += 1;
  return `${prefix}-${Date.now().toString(36)}-${counter}`;
}
