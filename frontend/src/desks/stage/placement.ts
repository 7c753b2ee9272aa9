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

/** How far a new viewpoint stands from what it looks at, as shares of the editor's distance, best first. */
const VIEWPOINT_REACH = [0.55, 0.45, 0.65, 0.35, 0.75];
/** How far round what it looks at a new viewpoint turns from the editor's view, in degrees, best first. */
const VIEWPOINT_TURN_DEG = [25, -25, 40, -40, 15, -15, 55, -55];

/**
 * A spot for a new viewpoint (a camera) looking at `target` that the editor's `view` shows, so that the
 * user sees where it stands and its outline never covers the whole view: beside the set rather than in
 * the view itself, nearer the target than the view and turned round the target to one side, clear of
 * `occupied`. Its height lies between the target's and the view's as its distance does. Where no such
 * spot is free, the free spot nearest the first choice, seen or not.
 */
export function placeViewpoint(
  view: PerspectiveCamera,
  target: Vector3,
  occupied: readonly Footprint[],
  half: { x: number; z: number },
): Vector3 {
  view.updateMatrixWorld();
  const from = new Vector3().setFromMatrixPosition(view.matrixWorld);
  let dx = from.x - target.x;
  let dz = from.z - target.z;
  // A view looking straight down has no side: the viewpoint stands in front of the target.
  if (Math.hypot(dx, dz) < 0.5) [dx, dz] = [0, 2];
  const spotAt = (reach: number, turnDeg: number) => {
    const a = turnDeg * (Math.PI / 180);
    return new Vector3(
      target.x + (dx * Math.cos(a) - dz * Math.sin(a)) * reach,
      target.y + (from.y - target.y) * reach,
      target.z + (dx * Math.sin(a) + dz * Math.cos(a)) * reach,
    );
  };
  const free = (spot: Vector3) => occupied.every((o) => clear({ x: spot.x, z: spot.z, halfX: half.x, halfZ: half.z }, o));
  const spots = VIEWPOINT_REACH.flatMap((reach) => VIEWPOINT_TURN_DEG.map((turn) => spotAt(reach, turn)));
  const seen = spots.find((spot) => free(spot) && inView(view, spot, 0.15));
  if (seen) return seen;
  const first = spots[0];
  const floor = placeOnFloor({ anchor: { x: first.x, z: first.z }, occupied, half });
  return new Vector3(floor.x, first.y, floor.z);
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
