// Where things stand on a stage. A new thing goes on free floor nearest where the view looks, never inside
// what stands there already, and where the view shows it (the floor seen from above: everything is the
// rectangle it covers on the ground). Small props stand on the table, seat or shelf under them; a figure on
// its feet stands on bare floor, never in a seat or on a table.

import { Box3, Plane, Ray, Raycaster, Vector3, type Object3D, type PerspectiveCamera } from "three";
import type { KitCategory, KitModel } from "./kit-manifest";

/** A rectangle of floor: its middle and half its size along x and z. */
export interface Footprint {
  x: number;
  z: number;
  halfX: number;
  halfZ: number;
}

export interface FloorPlacement {
  /** Where the thing would go if nothing stood there. */
  anchor: { x: number; z: number };
  /** What stands on the floor already. */
  occupied: readonly Footprint[];
  /** Half the new thing's size along x and z. */
  half: { x: number; z: number };
  /** Whether a spot is one the user sees (the view's frame); every spot counts when left out. */
  shown?: (x: number, z: number) => boolean;
}

/** Room kept between a new thing and its neighbours, in metres. */
export const FLOOR_GAP = 0.15;
const STEP = 0.25;
const STEPS = 40;

const clear = (a: Footprint, b: Footprint) =>
  Math.abs(a.x - b.x) >= a.halfX + b.halfX + FLOOR_GAP || Math.abs(a.z - b.z) >= a.halfZ + b.halfZ + FLOOR_GAP;

/**
 * The free spot nearest the anchor, on a grid of quarter metres round it: one the view shows when there is
 * one, else the nearest free spot anywhere.
 */
export function placeOnFloor({ anchor, occupied, half, shown = () => true }: FloorPlacement): { x: number; z: number } {
  const spots: { x: number; z: number; d: number }[] = [];
  for (let i = -STEPS; i <= STEPS; i++) {
    for (let j = -STEPS; j <= STEPS; j++) spots.push({ x: anchor.x + i * STEP, z: anchor.z + j * STEP, d: i * i + j * j });
  }
  spots.sort((a, b) => a.d - b.d);
  const free = spots.filter((s) => occupied.every((o) => clear({ x: s.x, z: s.z, halfX: half.x, halfZ: half.z }, o)));
  const spot = free.find((s) => shown(s.x, s.z)) ?? free[0] ?? spots[0];
  return { x: spot.x, z: spot.z };
}

/**
 * Where a new thing of `half` its size goes: on free floor nearest the middle of the view (`fallback` when
 * the view looks above the horizon), clear of `occupied`, and where the view shows it.
 */
export function placeInView(
  camera: PerspectiveCamera | null,
  occupied: readonly Footprint[],
  half: { x: number; z: number },
  fallback: { x: number; z: number } = { x: 0, z: 0 },
): { x: number; z: number } {
  const centre = (camera && floorAtViewCentre(camera)) ?? fallback;
  const shown = (x: number, z: number) => !camera || inView(camera, new Vector3(x, 0.8, z));
  return placeOnFloor({ anchor: { x: centre.x, z: centre.z }, occupied, half, shown });
}

/** Half the floor a figure on its feet covers, along x and z. */
export const FIGURE_HALF = { x: 0.22, z: 0.18 };

/**
 * Where a figure on its feet at `at` stands: there when the floor under it is free, else on the nearest
 * free floor clear of `occupied` (furniture, other figures), so that one stood up or let go over a seat
 * or a table never stands in it.
 */
export function standingSpot(at: { x: number; z: number }, occupied: readonly Footprint[], half = FIGURE_HALF): { x: number; z: number } {
  const inside = occupied.some((o) => Math.abs(o.x - at.x) < o.halfX + half.x && Math.abs(o.z - at.z) < o.halfZ + half.z);
  return inside ? placeOnFloor({ anchor: at, occupied, half }) : at;
}

/** How far round its target a new viewpoint turns from a taken one: far enough to show another side. */
export const VIEW_TURN_DEG = 30;

/**
 * A spot for a new viewpoint (a camera) looking at `target` from `from`: `from` itself when it is free,
 * else the nearest free spot on the circle round the target through `from`, turned by whole steps of
 * VIEW_TURN_DEG either way, so that it sees the target from another side; placeOnFloor's spot when the
 * whole circle is taken.
 */
export function placeAround(
  from: { x: number; z: number },
  target: { x: number; z: number },
  occupied: readonly Footprint[],
  half: { x: number; z: number },
): { x: number; z: number } {
  const dx = from.x - target.x;
  const dz = from.z - target.z;
  const turns = Math.floor(180 / VIEW_TURN_DEG);
  for (let k = 0; k <= turns; k++) {
    for (const sign of k === 0 ? [1] : [1, -1]) {
      const a = (sign * k * VIEW_TURN_DEG * Math.PI) / 180;
      const spot = { x: target.x + dx * Math.cos(a) - dz * Math.sin(a), z: target.z + dx * Math.sin(a) + dz * Math.cos(a) };
      if (occupied.every((o) => clear({ ...spot, halfX: half.x, halfZ: half.z }, o))) return spot;
    }
  }
  return placeOnFloor({ anchor: from, occupied, half });
}

/** The floor an object covers (its bounds seen from above); null for an empty one. */
export function footprintOf(object: Object3D): Footprint | null {
  const box = new Box3().setFromObject(object);
  if (box.isEmpty()) return null;
  return { x: (box.min.x + box.max.x) / 2, z: (box.min.z + box.max.z) / 2, halfX: (box.max.x - box.min.x) / 2, halfZ: (box.max.z - box.min.z) / 2 };
}

/** Where the middle of the view meets the floor; null when the view looks above the horizon. */
export function floorAtViewCentre(camera: PerspectiveCamera): Vector3 | null {
  camera.updateMatrixWorld();
  const origin = new Vector3().setFromMatrixPosition(camera.matrixWorld);
  const direction = new Vector3(0, 0, 0.5).unproject(camera).sub(origin).normalize();
  return new Ray(origin, direction).intersectPlane(new Plane(new Vector3(0, 1, 0), 0), new Vector3());
}

/** Whether a point of the world shows inside the view's frame, a margin of `margin` (0 … 1) in from its edges. */
export function inView(camera: PerspectiveCamera, point: Vector3, margin = 0.1): boolean {
  camera.updateMatrixWorld();
  if (point.clone().applyMatrix4(camera.matrixWorldInverse).z >= 0) return false;
  const p = point.clone().project(camera);
  return Math.abs(p.x) <= 1 - margin && Math.abs(p.y) <= 1 - margin;
}

/** Kit categories whose tops small things stand on. */
const SURFACE_CATEGORIES: ReadonlySet<KitCategory> = new Set(["tables", "chairs", "sofas", "beds", "shelves"]);
/** The tallest a kit prop or lamp is that still stands on a table or a shelf rather than on the floor. */
const SMALL_PROP_HEIGHT = 0.5;

export const isSurface = (model: Pick<KitModel, "category">) => SURFACE_CATEGORIES.has(model.category);

/** Whether a kit model stands on the surface under it (a cup, a phone, a desk lamp) rather than on the floor. */
export const restsOnSurfaces = (model: Pick<KitModel, "category" | "bounds">) =>
  (model.category === "props" || model.category === "lamps") && model.bounds.max[1] - model.bounds.min[1] <= SMALL_PROP_HEIGHT;

/** The height of the highest of `surfaces` under (x, z), seen from above; 0, the floor, when none is under it. */
export function surfaceUnder(surfaces: readonly Object3D[], x: number, z: number): number {
  const hit = new Raycaster(new Vector3(x, 100, z), new Vector3(0, -1, 0)).intersectObjects([...surfaces], true)[0];
  return hit ? Math.max(0, hit.point.y) : 0;
}

/** A thing on a stage: where it stands, and its kit model once known. */
export interface StandingThing {
  holder: Object3D;
  model: Pick<KitModel, "category" | "bounds"> | null;
}

/** Stands each small prop among `things` on the surface under it (its place on the floor kept). */
export function settleOnSurfaces(things: readonly StandingThing[]): void {
  const surfaces = things.filter((thing) => thing.model && isSurface(thing.model)).map((thing) => thing.holder);
  for (const surface of surfaces) surface.updateMatrixWorld(true);
  for (const { holder, model } of things) {
    if (!model || !restsOnSurfaces(model)) continue;
    holder.position.y = surfaceUnder(surfaces, holder.position.x, holder.position.z);
    holder.updateMatrixWorld(true);
  }
}
