// A camera as plain data (where it stands, what it looks at, its vertical field of view), the form the
// desks' documents keep, and its conversions to and from a three.js camera.

import { PerspectiveCamera, Vector3 } from "three";
import type { Vec3 } from "./motion";

export interface View {
  position: Vec3;
  target: Vec3;
  fovDeg?: number;
}

export const DEFAULT_FOV = 50;

export function applyView(camera: PerspectiveCamera, view: View): void {
  camera.position.set(...view.position);
  camera.up.set(0, 1, 0);
  camera.lookAt(new Vector3(...view.target));
  const fov = view.fovDeg ?? DEFAULT_FOV;
  if (camera.fov !== fov) {
    camera.fov = fov;
    camera.updateProjectionMatrix();
  }
  camera.updateMatrixWorld();
}

/** The camera's view, its target `distance` ahead of it. */
export function viewOfCamera(camera: PerspectiveCamera, distance = 1): View {
  const ahead = camera.getWorldDirection(new Vector3()).multiplyScalar(distance).add(camera.position);
  return { position: camera.position.toArray() as Vec3, target: ahead.toArray() as Vec3, fovDeg: camera.fov };
}

/** Focal length in millimetres on a full-frame (24 mm high) sensor, for a vertical field of view. */
export const focalLengthOf = (fovDeg: number) => 12 / Math.tan((fovDeg * Math.PI) / 360);
export const fovOfFocalLength = (mm: number) => (2 * Math.atan(12 / mm) * 180) / Math.PI;

/**
 * A three-quarter view from the front (+z, a little right and above) that takes in the whole box from
 * `min` to `max` with a vertical field of view of `fovDeg`.
 */
export function framing(min: Vec3, max: Vec3, fovDeg = 40): View {
  const low = new Vector3(...min);
  const high = new Vector3(...max);
  const centre = low.clone().add(high).multiplyScalar(0.5);
  const radius = Math.max(0.05, high.distanceTo(low) / 2);
  const distance = (radius / Math.sin((fovDeg * Math.PI) / 360)) * 1.05;
  const from = new Vector3(0.75, 0.55, 1).normalize().multiplyScalar(distance).add(centre);
  return { position: from.toArray() as Vec3, target: centre.toArray() as Vec3, fovDeg };
}
