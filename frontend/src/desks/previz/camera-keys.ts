// The desk camera's keyframes: where it stands, which way it looks and its focal length at moments of a
// take. Positions and focal lengths follow the stage's smooth tracks; the orientation turns along the
// shortest arc between keys.

import { sampleNumber, sampleVec3, sortedKeys, type Vec3 } from "../stage";
import { slerp, type Quat } from "./camera-drive";

export interface CameraKey {
  /** Seconds from the start of the take. */
  t: number;
  position: Vec3;
  /** x, y, z, w */
  orientation: Quat;
  /** Millimetres on a full-frame sensor. */
  focalMm: number;
}

export interface CameraPose {
  position: Vec3;
  orientation: Quat;
  focalMm: number;
}

export const MIN_FOCAL_MM = 10;
export const MAX_FOCAL_MM = 200;
export const DEFAULT_FOCAL_MM = 35;

export const clampFocal = (mm: number) => Math.min(MAX_FOCAL_MM, Math.max(MIN_FOCAL_MM, Number.isFinite(mm) ? mm : DEFAULT_FOCAL_MM));

function normalised(q: Quat): Quat {
  const length = Math.hypot(...q) || 1;
  return q.map((n) => n / length) as Quat;
}

/**
 * Where the camera is at `t`: exactly each key's pose at its time, smooth in between, held before the
 * first key and after the last.
 */
export function cameraAt(keys: readonly CameraKey[], t: number): CameraPose {
  if (keys.length === 0) throw new Error("no camera keys");
  const sorted = sortedKeys(keys.map((key) => ({ t: key.t, value: key })));
  const position = sampleVec3(
    sorted.map((key) => ({ t: key.t, value: key.value.position })),
    t,
  );
  const focalMm = sampleNumber(
    sorted.map((key) => ({ t: key.t, value: key.value.focalMm })),
    t,
  );
  const first = sorted[0];
  const last = sorted[sorted.length - 1];
  let orientation: Quat;
  if (t <= first.t) orientation = first.value.orientation;
  else if (t >= last.t) orientation = last.value.orientation;
  else {
    let i = 0;
    while (sorted[i + 1].t < t) i++;
    const a = sorted[i];
    const b = sorted[i + 1];
    orientation = slerp(a.value.orientation, b.value.orientation, (t - a.t) / (b.t - a.t));
  }
  return { position, orientation: normalised(orientation), focalMm };
}

/** Puts a key at `key.t`, replacing one already at that moment (within a hundredth of a second). */
export function setCameraKey(keys: readonly CameraKey[], key: CameraKey): CameraKey[] {
  return [...keys.filter((k) => Math.abs(k.t - key.t) >= 0.01), key].sort((a, b) => a.t - b.t);
}

/** The take's length: its last key's time. */
export const keysDuration = (keys: readonly CameraKey[]) => keys.reduce((end, key) => Math.max(end, key.t), 0);
