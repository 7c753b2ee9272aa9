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
