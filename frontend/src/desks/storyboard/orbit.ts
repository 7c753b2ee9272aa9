// The desk's camera handles: turn around, raise and pull back from a point, as a camera view and back.

import type { Vec3, View } from "../stage";

export interface Orbit {
  target: Vec3;
  /** Degrees around the vertical, 0 looking along −z. */
  azimuth: number;
  /** Degrees above the horizon, −10 … 85. */
  elevation: number;
  distance: number;
  fovDeg: number;
}

const DEG = Math.PI / 180;

export function viewOfOrbit(o: Orbit): View {
  const elevation = Math.min(85, Math.max(-10, o.elevation)) * DEG;
  const distance = Math.min(60, Math.max(1, o.distance));
  const a = o.azimuth * DEG;
  const flat = Math.cos(elevation) * distance;
  return {
    position: [o.target[0] - Math.sin(a) * flat, o.target[1] + Math.sin(elevation) * distance, o.target[2] + Math.cos(a) * flat],
    target: [...o.target],
    fovDeg: o.fovDeg,
  };
}

export function orbitOfView(view: View): Orbit {
  const d = [view.position[0] - view.target[0], view.position[1] - view.target[1], view.position[2] - view.target[2]];
  const distance = Math.hypot(d[0], d[1], d[2]) || 1;
  return {
    target: [...view.target],
    azimuth: Math.round(Math.atan2(-d[0], d[2]) / DEG),
    elevation: Math.round(Math.asin(Math.min(1, Math.max(-1, d[1] / distance))) / DEG),
    distance: Math.round(distance * 10) / 10,
    fovDeg: view.fovDeg ?? 50,
  };
}
