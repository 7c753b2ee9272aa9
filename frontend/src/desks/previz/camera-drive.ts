// The phone drives the desk's camera: its orientation (yaw, pitch, roll in degrees, applied in the order
// Y, X, Z) is followed smoothly, or taken at once when it is far off, and its stick and lift move the
// camera in the camera's own horizontal frame. DOM-free; the page steps it once per animation frame.

import type { Vec3, View } from "../stage";

/** x, y, z, w */
export type Quat = [number, number, number, number];

export const SNAP_BEYOND_DEG = 80;
export const TURN_TIME_CONSTANT_S = 0.06;
export const VELOCITY_TIME_CONSTANT_S = 0.08;
export const MAX_STEP_S = 0.1;
export const MIN_HEIGHT = 0.05;
export const HAND_PITCH_LIMIT_DEG = 85;

const RAD = Math.PI / 180;

export function quatFromEulerYXZ(yawDeg: number, pitchDeg: number, rollDeg: number): Quat {
  const [cy, sy] = [Math.cos((yawDeg * RAD) / 2), Math.sin((yawDeg * RAD) / 2)];
  const [cx, sx] = [Math.cos((pitchDeg * RAD) / 2), Math.sin((pitchDeg * RAD) / 2)];
  const [cz, sz] = [Math.cos((rollDeg * RAD) / 2), Math.sin((rollDeg * RAD) / 2)];
  return [
    sx * cy * cz + cx * sy * sz,
    cx * sy * cz - sx * cy * sz,
    cx * cy * sz - sx * sy * cz,
    cx * cy * cz + sx * sy * sz,
  ];
}

/** The angle between two orientations, in degrees. */
export function angleBetweenDeg(a: Quat, b: Quat): number {
  const dot = Math.abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
  return (2 * Math.acos(Math.min(1, dot))) / RAD;
}

/** Spherical interpolation along the shorter arc. */
export function slerp(a: Quat, b: Quat, t: number): Quat {
  let dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  const to: Quat = dot < 0 ? [-b[0], -b[1], -b[2], -b[3]] : [...b];
  dot = Math.abs(dot);
  if (dot > 0.9995) {
    const mixed = a.map((v, i) => v + (to[i] - v) * t) as Quat;
    const length = Math.hypot(...mixed);
    return mixed.map((v) => v / length) as Quat;
  }
  const theta = Math.acos(dot);
  const wa = Math.sin((1 - t) * theta) / Math.sin(theta);
  const wb = Math.sin(t * theta) / Math.sin(theta);
  return a.map((v, i) => v * wa + to[i] * wb) as Quat;
}

export function rotate(q: Quat, v: Vec3): Vec3 {
  const [x, y, z, w] = q;
  // t = 2 (q × v); v' = v + w t + q × t
  const tx = 2 * (y * v[2] - z * v[1]);
  const ty = 2 * (z * v[0] - x * v[2]);
  const tz = 2 * (x * v[1] - y * v[0]);
  return [v[0] + w * tx + (y * tz - z * ty), v[1] + w * ty + (z * tx - x * tz), v[2] + w * tz + (x * ty - y * tx)];
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** What the drive reads of a pose from the phone. */
export interface DriveFrame {
  yaw: unknown;
  pitch: unknown;
  roll: unknown;
  position?: unknown;
  moveScale?: unknown;
}

export class CameraDrive {
  position: Vec3;
  orientation: Quat;
  velocity: Vec3 = [0, 0, 0];
  private target: Quat | null = null;
  private input: Vec3 = [0, 0, 0];
  private moveScale = 0;

  constructor(position: Vec3, yawDeg = 0, pitchDeg = 0) {
    this.position = [...position];
    this.orientation = quatFromEulerYXZ(yawDeg, pitchDeg, 0);
  }

  /** Takes a pose from the phone; a pose whose angles are not all finite numbers is ignored (false). */
  applyFrame(frame: DriveFrame): boolean {
    if (!finite(frame.yaw) || !finite(frame.pitch) || !finite(frame.roll)) return false;
    const target = quatFromEulerYXZ(frame.yaw, frame.pitch, frame.roll);
    if (angleBetweenDeg(this.orientation, target) > SNAP_BEYOND_DEG) this.orientation = target;
    this.target = target;
    const position = Array.isArray(frame.position) ? frame.position : [];
    this.input = [0, 1, 2].map((i) => (finite(position[i]) ? position[i] : 0)) as Vec3;
    this.moveScale = finite(frame.moveScale) ? frame.moveScale : 0;
    return true;
  }

  /** Puts the camera at a pose (a keyframe, a path), dropping the motion and the phone's last turn. */
  setPose(position: Vec3, orientation: Quat): void {
    this.position = [...position];
    this.orientation = [...orientation];
    this.velocity = [0, 0, 0];
    this.target = null;
  }

  /** Whether the camera still turns towards the phone's pose or drifts. */
  get moving(): boolean {
    const turning = this.target !== null && angleBetweenDeg(this.orientation, this.target) > 0.01;
    return turning || Math.hypot(...this.velocity) > 1e-3 || Math.hypot(...this.input) > 0;
  }

  /** Turns the camera by hand (the mouse), leaving the phone's pose behind until its next frame. */
  setOrientation(yawDeg: number, pitchDeg: number): void {
    this.orientation = quatFromEulerYXZ(yawDeg, pitchDeg, 0);
    this.target = null;
  }

  /**
   * Turns by hand from wherever the camera looks now, so a turn follows one the phone made. Pitch stops at
   * ±85° but a phone pose already beyond that is not pulled back by a yaw-only turn. Roll is dropped.
   */
  turnBy(dYawDeg: number, dPitchDeg: number): void {
    const { forward } = this.horizontalFrame();
    const yaw = Math.atan2(-forward[0], -forward[2]) / RAD;
    const pitch = Math.asin(Math.min(1, Math.max(-1, this.forward()[1]))) / RAD;
    const next = Math.max(Math.min(pitch, -HAND_PITCH_LIMIT_DEG), Math.min(Math.max(pitch, HAND_PITCH_LIMIT_DEG), pitch + dPitchDeg));
    this.setOrientation(yaw + dYawDeg, next);
  }

  /** Moves by hand by metres along the camera's horizontal frame (forwards, rightwards) and up. */
  moveBy(along: number, across: number, up: number): void {
    const { forward, right } = this.horizontalFrame();
    const [x, y, z] = this.position;
    this.position = [
      x + forward[0] * along + right[0] * across,
      Math.max(MIN_HEIGHT, y + up),
      z + forward[2] * along + right[2] * across,
    ];
  }

  /** Advances by `seconds` (clamped to 0 … 0.1). */
  step(seconds: number): void {
    const dt = Math.min(MAX_STEP_S, Math.max(0, Number.isFinite(seconds) ? seconds : 0));
    if (dt === 0) return;
    if (this.target) this.orientation = slerp(this.orientation, this.target, 1 - Math.exp(-dt / TURN_TIME_CONSTANT_S));

    const [x, y, z] = this.input;
    const length = Math.hypot(x, z);
    const cut = length > 1 ? 1 / length : 1;
    const { forward, right } = this.horizontalFrame();
    const wanted: Vec3 = [
      (right[0] * x + forward[0] * z) * cut * this.moveScale,
      Math.min(1, Math.max(-1, y)) * this.moveScale,
      (right[2] * x + forward[2] * z) * cut * this.moveScale,
    ];
    const blend = 1 - Math.exp(-dt / VELOCITY_TIME_CONSTANT_S);
    this.velocity = this.velocity.map((v, i) => v + (wanted[i] - v) * blend) as Vec3;
    this.position = this.position.map((p, i) => p + this.velocity[i] * dt) as Vec3;
    this.position[1] = Math.max(MIN_HEIGHT, this.position[1]);
  }

  forward(): Vec3 {
    return rotate(this.orientation, [0, 0, -1]);
  }

  view(): View {
    const f = this.forward();
    return { position: [...this.position], target: [this.position[0] + f[0], this.position[1] + f[1], this.position[2] + f[2]] };
  }

  // Forward and right along the ground; looking straight up or down, the camera's right decides.
  private horizontalFrame(): { forward: Vec3; right: Vec3 } {
    const f = this.forward();
    const flat = Math.hypot(f[0], f[2]);
    if (flat > 1e-6) {
      const forward: Vec3 = [f[0] / flat, 0, f[2] / flat];
      return { forward, right: [-forward[2], 0, forward[0]] };
    }
    const r = rotate(this.orientation, [1, 0, 0]);
    const rl = Math.hypot(r[0], r[2]) || 1;
    const right: Vec3 = [r[0] / rl, 0, r[2] / rl];
    return { forward: [right[2], 0, -right[0]], right };
  }
}
