import { Box3, Group, Mesh, PerspectiveCamera, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { KIT_ENTRIES } from "../../../kit/build";
import { scenePresets } from "../../../kit/scene-presets";
import { isPerson, propHeading, SCENE_TEMPLATES } from "../storyboard/scene";
import {
  FIGURE_HALF,
  floorAtViewCentre,
  footprintOf,
  inView,
  isSurface,
  placeInView,
  placeOnFloor,
  placeViewpoint,
  restsOnSurfaces,
  settleOnSurfaces,
  standingSpot,
  surfaceUnder,
  type Footprint,
  type StandingThing,
} from "./placement";
import { isStandingPose, POSE_PRESETS } from "./rig/pose-presets";

const DEG = Math.PI / 180;

/** A kit model built from its parts, as the kit's files hold it, with what the manifest says of it. */
function kitThing(id: string): StandingThing {
  const entry = KIT_ENTRIES.find((e) => e.id === id);
  if (!entry) throw new Error(`no kit model ${id}`);
  const holder = new Group();
  for (const part of entry.build()) holder.add(new Mesh(part.geometry));
  const box = new Box3().setFromObject(holder);
  return { holder, model: { category: entry.category, bounds: { min: box.min.toArray(), max: box.max.toArray() } } };
}

const overlap = (a: Footprint, b: Footprint) => Math.abs(a.x - b.x) < a.halfX + b.halfX && Math.abs(a.z - b.z) < a.halfZ + b.halfZ;

describe("placing new things on the floor", () => {
  it("takes the spot where the view looks when it is free, else the nearest free one the view shows", () => {
    const half = { x: 0.3, z: 0.3 };
    expect(placeOnFloor({ anchor: { x: 1, z: 2 }, occupied: [], half })).toEqual({ x: 1, z: 2 });

    // One after another, each clear of all before it (a table where the view looks).
    const occupied: Footprint[] = [{ x: 0, z: 0, halfX: 0.8, halfZ: 0.5 }];
    for (let i = 0; i < 6; i++) {
      const at = placeOnFloor({ anchor: { x: 0, z: 0 }, occupied, half });
      const placed = { ...at, halfX: half.x, halfZ: half.z };
      for (const other of occupied) expect(overlap(placed, other), `${i}: ${JSON.stringify(placed)}`).toBe(false);
      expect(Math.hypot(at.x, at.z)).toBeLessThan(2.5);
      occupied.push(placed);
    }

    // A spot the view does not show is passed over for one it does, farther away.
    const shown = (x: number) => x >= 0;
    const seen = placeOnFloor({ anchor: { x: 0, z: 0 }, occupied: [{ x: -0.5, z: 0, halfX: 1, halfZ: 1 }], half, shown });
    expect(seen.x).toBeGreaterThanOrEqual(0);
  });

  it("puts new viewpoints beside the set where the editor's view shows them, each clear of the ones before", () => {
    // The 3D desk's editing view when it opens.
    const view = new PerspectiveCamera(45, 16 / 9, 0.1, 100);
    view.position.set(3.5, 2.6, 6.5);
    const target = new Vector3(0, 1, 0);
    view.lookAt(target);
    const half = { x: 0.2, z: 0.2 };
    const taken: Footprint[] = [];
    for (let i = 0; i < 6; i++) {
      const at = placeViewpoint(view, target, taken, half);
      const where = `${i}: ${at.toArray().map((n) => n.toFixed(2))}`;
      expect(inView(view, at), where).toBe(true);
      // Well away from the view and nearer the set, beside the line the view looks along.
      expect(at.distanceTo(view.position), where).toBeGreaterThan(2);
      expect(at.distanceTo(target), where).toBeLessThan(view.position.distanceTo(target));
      const aside = new Vector3().subVectors(at, view.position).normalize().angleTo(new Vector3().subVectors(target, view.position).normalize());
      expect(aside / DEG, where).toBeGreaterThan(5);
      const placed = { x: at.x, z: at.z, halfX: half.x, halfZ: half.z };
      for (const other of taken) expect(overlap(placed, other), where).toBe(false);
      taken.push(placed);
    }
    // The first two stand on either side of the view.
    const side = (at: Footprint) => Math.sign(new Vector3(at.x, 0, at.z).sub(target).cross(new Vector3(3.5, 0, 6.5)).y);
    expect(side(taken[0])).toBe(-side(taken[1]));

    // Looking straight down, a viewpoint still stands where the view shows it.
    view.position.set(0, 8, 0.01);
    view.lookAt(0, 0, 0);
    const below = placeViewpoint(view, new Vector3(0, 0, 0), [], half);
    expect(inView(view, below)).toBe(true);
    expect(below.distanceTo(view.position)).toBeGreaterThan(2);
  });

  it("finds where the middle of the view meets the floor, and the floor a model covers", () => {
    const camera = new PerspectiveCamera(50, 16 / 9, 0.1, 100);
    camera.position.set(0, 4, 4);
    camera.lookAt(0, 0, 0);
    const centre = floorAtViewCentre(camera)!;
    expect(centre.distanceTo(new Vector3(0, 0, 0))).toBeLessThan(1e-6);
    camera.lookAt(0, 6, -4);
    expect(floorAtViewCentre(camera)).toBeNull();

    const table = kitThing("cafe-table").holder;
    table.position.set(2, 0, -1);
    const covered = footprintOf(table)!;
    expect(covered.x).toBeCloseTo(2, 3);
    expect(covered.halfX).toBeCloseTo(0.4, 2);
  });
});

describe("placing where the view looks, and standing on bare floor", () => {
  it("puts a new thing where the middle of the view meets the floor, clear of what stands there and in view", () => {
    const camera = new PerspectiveCamera(45, 16 / 9, 0.1, 100);
    camera.position.set(6, 5, 12);
    camera.lookAt(0, 0, 0);
    const half = { x: 0.3, z: 0.3 };
    const centre = placeInView(camera, [], half);
    expect(Math.hypot(centre.x, centre.z)).toBeLessThan(1e-9);
    const actor: Footprint = { x: 0, z: 0, halfX: 0.3, halfZ: 0.3 };
    const at = placeInView(camera, [actor], half);
    expect(overlap({ ...at, halfX: half.x, halfZ: half.z }, actor)).toBe(false);
    expect(inView(camera, new Vector3(at.x, 0.8, at.z))).toBe(true);
    // Looking above the horizon: round the fallback.
    camera.lookAt(0, 20, 0);
    expect(placeInView(camera, [], half, { x: 2, z: -1 })).toEqual({ x: 2, z: -1 });
  });

  it("stands a figure stood up from the sofa, or let go over the table, on the nearest bare floor, and leaves one on free floor", () => {
    const place = (id: string, x: number, z: number) => {
      const thing = kitThing(id).holder;
      thing.position.set(x, 0, z);
      thing.updateMatrixWorld(true);
      return footprintOf(thing)!;
    };
    // The living room of the storyboard desk's first template.
    const sofa = place("sofa-three-seat", 0, -1.6);
    const table = place("coffee-table", 0, -0.4);
    const furniture = [sofa, table];
    const figure = (at: { x: number; z: number }) => ({ ...at, halfX: FIGURE_HALF.x, halfZ: FIGURE_HALF.z });
    for (const [what, from] of [
      ["stood up where it sat", { x: 0, z: -1.35 }],
      ["let go over the table", { x: 0.1, z: -0.4 }],
    ] as const) {
      const at = standingSpot(from, furniture);
      for (const piece of furniture) expect(overlap(figure(at), piece), `${what}: ${JSON.stringify(at)}`).toBe(false);
      expect(Math.hypot(at.x - from.x, at.z - from.z), what).toBeLessThan(1.5);
    }
    expect(standingSpot({ x: 1.2, z: 1 }, furniture)).toEqual({ x: 1.2, z: 1 });
  });

  it("tells the poses that stand on their feet from those that do not", () => {
    const sitting = POSE_PRESETS.filter((preset) => !isStandingPose(preset)).map((preset) => preset.id);
    expect(sitting.sort()).toEqual(["crouch", "kneel", "lie", "sit"]);
  });
});

describe("the templates' props", () => {
  /** Each small prop whose base is not on the table, seat, shelf or floor under it. */
  function misplaced(name: string, things: StandingThing[]): string[] {
    const surfaces = things.filter((t) => t.model && isSurface(t.model)).map((t) => t.holder);
    for (const { holder } of things) holder.updateMatrixWorld(true);
    const wrong: string[] = [];
    for (const { holder, model } of things) {
      if (!model || !restsOnSurfaces(model)) continue;
      const { x, y, z } = holder.position;
      const under = surfaceUnder(surfaces, x, z);
      if (Math.abs(y - under) > 0.015) wrong.push(`${name}: ${holder.name} at ${y.toFixed(3)}, its surface at ${under.toFixed(3)}`);
    }
    return wrong;
  }

  it("stand on the table, seat or floor under them in every storyboard desk template", () => {
    const wrong: string[] = [];
    for (const template of SCENE_TEMPLATES) {
      const scene = template.build();
      // Placed as the desk places them: on the floor at their spot, then settled.
      const things = scene.props
        .filter((prop) => !isPerson(prop))
        .map((prop) => {
          const thing = kitThing(prop.model);
          thing.holder.name = prop.label;
          thing.holder.position.set(prop.x, 0, prop.z);
          thing.holder.rotation.y = propHeading(prop, 0) * DEG;
          return thing;
        });
      settleOnSurfaces(things);
      wrong.push(...misplaced(template.name, things));
      // A small lamp is put on something: on the floor it lights nothing the frame shows.
      for (const { holder, model } of things) {
        if (model?.category === "lamps" && restsOnSurfaces(model) && holder.position.y < 0.3) wrong.push(`${template.name}: ${holder.name} on the floor`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it("stand on the table, seat or floor under them in every 3D desk scene preset", () => {
    const wrong: string[] = [];
    for (const { name, doc } of scenePresets()) {
      const things = doc.props
        .filter((prop) => !prop.mount)
        .map((prop) => {
          const thing = kitThing(prop.kitId);
          thing.holder.name = prop.name;
          thing.holder.position.set(...prop.position);
          thing.holder.rotation.y = prop.yaw * DEG;
          thing.holder.scale.setScalar(prop.scale);
          return thing;
        });
      wrong.push(...misplaced(name, things));
    }
    expect(wrong).toEqual([]);
  });
});
