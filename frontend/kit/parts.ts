// The shapes our models are built of: three.js geometries (boxes, cylinders, spheres, lathed profiles,
// extruded outlines, tori) placed and turned in the model's frame, each with a named material. A model is
// a list of parts; the writer turns them into a glTF file.

import {
  BoxGeometry,
  BufferGeometry,
  CapsuleGeometry,
  ConeGeometry,
  CylinderGeometry,
  Euler,
  ExtrudeGeometry,
  LatheGeometry,
  Matrix4,
  Quaternion,
  Shape,
  SphereGeometry,
  TorusGeometry,
  Vector2,
  Vector3,
} from "three";
import type { MaterialName } from "./materials";

export type V3 = [number, number, number];

export interface Part {
  name: string;
  material: MaterialName;
  /** Already in the model's frame. */
  geometry: BufferGeometry;
}

const DEG = Math.PI / 180;

function placed(name: string, material: MaterialName, geometry: BufferGeometry, at: V3, turnDeg: V3 = [0, 0, 0], scale: V3 = [1, 1, 1]): Part {
  const matrix = new Matrix4().compose(
    new Vector3(...at),
    new Quaternion().setFromEuler(new Euler(turnDeg[0] * DEG, turnDeg[1] * DEG, turnDeg[2] * DEG, "YXZ")),
    new Vector3(...scale),
  );
  geometry.applyMatrix4(matrix);
  geometry.deleteAttribute("uv");
  return { name, material, geometry };
}

/** A box of `size` centred at `at`. */
export const box = (name: string, material: MaterialName, size: V3, at: V3, turnDeg?: V3): Part =>
  placed(name, material, new BoxGeometry(...size), at, turnDeg);

/** An upright cylinder (or a truncated cone) centred at `at`. */
export const cylinder = (name: string, material: MaterialName, radiusTop: number, radiusBottom: number, height: number, at: V3, turnDeg?: V3, segments = 20): Part =>
  placed(name, material, new CylinderGeometry(radiusTop, radiusBottom, height, segments), at, turnDeg);

export const cone = (name: string, material: MaterialName, radius: number, height: number, at: V3, turnDeg?: V3, segments = 20): Part =>
  placed(name, material, new ConeGeometry(radius, height, segments), at, turnDeg);

/** A sphere, or an ellipsoid with `scale`. */
export const ball = (name: string, material: MaterialName, radius: number, at: V3, scale?: V3, segments = 16): Part =>
  placed(name, material, new SphereGeometry(radius, segments, Math.max(8, segments * 0.75)), at, undefined, scale);

/** A ring (torus) around its local z axis, turned into place. */
export const ring = (name: string, material: MaterialName, radius: number, tube: number, at: V3, turnDeg?: V3, arcDeg = 360): Part =>
  placed(name, material, new TorusGeometry(radius, tube, 10, 32, arcDeg * DEG), at, turnDeg);

/** A capsule along its local y axis. */
export const capsule = (name: string, material: MaterialName, radius: number, length: number, at: V3, turnDeg?: V3): Part =>
  placed(name, material, new CapsuleGeometry(radius, length, 6, 14), at, turnDeg);

/**
 * A profile of [radius, height] points turned around the vertical axis; its base sits at `at`. The
 * surface faces outwards where the profile climbs and inwards where it descends (a cup's inner wall).
 */
export const lathe = (name: string, material: MaterialName, profile: Array<[number, number]>, at: V3, segments = 28): Part =>
  placed(name, material, new LatheGeometry(profile.map(([r, y]) => new Vector2(r, y)), segments), at);

/** An outline of [x, y] points extruded `depth` along z, centred on z, turned into place. */
export function prism(name: string, material: MaterialName, outline: Array<[number, number]>, depth: number, at: V3, turnDeg?: V3): Part {
  const shape = new Shape(outline.map(([x, y]) => new Vector2(x, y)));
  const geometry = new ExtrudeGeometry(shape, { depth, bevelEnabled: false });
  geometry.translate(0, 0, -depth / 2);
  return placed(name, material, geometry, at, turnDeg);
}

/** A round bar from one point to another (legs, rails, branches, spokes). */
export function rod(name: string, material: MaterialName, from: V3, to: V3, radius: number, segments = 12): Part {
  const a = new Vector3(...from);
  const b = new Vector3(...to);
  const length = a.distanceTo(b);
  const geometry = new CylinderGeometry(radius, radius, length, segments);
  const direction = b.clone().sub(a).normalize();
  const turn = new Quaternion().setFromUnitVectors(new Vector3(0, 1, 0), direction);
  geometry.applyMatrix4(new Matrix4().compose(a.add(b).multiplyScalar(0.5), turn, new Vector3(1, 1, 1)));
  geometry.deleteAttribute("uv");
  return { name, material, geometry };
}

/** `count` copies of a part maker along a step, named with their number. */
export function row(count: number, make: (i: number) => Part): Part[] {
  return Array.from({ length: count }, (_, i) => make(i));
}

/** The same parts mirrored across x = 0 (left and right legs, doors, wheels). */
export function mirrored(make: (side: 1 | -1, label: "left" | "right") => Part[]): Part[] {
  return [...make(-1, "left"), ...make(1, "right")];
}
