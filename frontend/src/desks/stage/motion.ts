// The desks' motion maths: keyframe tracks with smooth interpolation, and curves travelled at constant
// speed (camera paths, routes). Plain numbers in and out, so documents keep their own shapes.

import { CatmullRomCurve3, Vector3, type Curve } from "three";

export type Vec3 = [number, number, number];

export interface Key<V> {
  /** Seconds from the start of the scene. */
  t: number;
  value: V;
}

/** Keys in time order; keys at the same time keep the last one. */
export function sortedKeys<V>(keys: readonly Key<V>[]): Key<V>[] {
  const byTime = new Map<number, Key<V>>();
  for (const key of keys) byTime.set(key.t, key);
  return [...byTime.values()].sort((a, b) => a.t - b.t);
}

/**
 * The value of a track at time `t`: exact at each key, a cubic Hermite curve between keys whose slopes
 * run from the previous key to the next one (Catmull-Rom over uneven times), flat at the first and last
 * key so a move eases in and out, and flat or limited where that would overshoot (a figure that stops
 * at a key stays there, never drifts past it and back); before the first key and after the last the
 * track holds.
 */
export function sampleTrack(keys: readonly Key<readonly number[]>[], t: number): number[] {
  if (keys.length === 0) throw new Error("a track needs at least one key");
  const first = keys[0];
  const last = keys[keys.length - 1];
  if (t <= first.t) return [...first.value];
  if (t >= last.t) return [...last.value];
  let i = 0;
  while (keys[i + 1].t < t) i++;
  const a = keys[i];
  const b = keys[i + 1];
  const span = b.t - a.t;
  const s = (t - a.t) / span;
  const slope = (k: number, axis: number): number => {
    if (k <= 0 || k >= keys.length - 1) return 0;
    const prev = keys[k - 1];
    const here = keys[k];
    const next = keys[k + 1];
    const left = (here.value[axis] - prev.value[axis]) / (here.t - prev.t);
    const right = (next.value[axis] - here.value[axis]) / (next.t - here.t);
    // A turning point or a hold: flat. Otherwise at most three times the gentler side (monotone cubic).
    if (left * right <= 0) return 0;
    const central = (next.value[axis] - prev.value[axis]) / (next.t - prev.t);
    const limit = 3 * Math.min(Math.abs(left), Math.abs(right));
    return Math.sign(central) * Math.min(Math.abs(central), limit);
  };
  const s2 = s * s;
  const s3 = s2 * s;
  const h00 = 2 * s3 - 3 * s2 + 1;
  const h10 = s3 - 2 * s2 + s;
  const h01 = -2 * s3 + 3 * s2;
  const h11 = s3 - s2;
  return a.value.map((from, axis) => h00 * from + h10 * span * slope(i, axis) + h01 * b.value[axis] + h11 * span * slope(i + 1, axis));
}

export const sampleVec3 = (keys: readonly Key<Vec3>[], t: number): Vec3 => sampleTrack(keys, t) as Vec3;

export const sampleNumber = (keys: readonly Key<number>[], t: number): number =>
  sampleTrack(
    keys.map((key) => ({ t: key.t, value: [key.value] })),
    t,
  )[0];

/** Fine enough that equal steps of distance along a path differ by far less than a percent. */
const ARC_DIVISIONS = 4000;

/** A curve travelled by distance rather than by its own parameter. */
export class ConstantSpeedPath {
  readonly length: number;

  constructor(readonly curve: Curve<Vector3>) {
    curve.arcLengthDivisions = Math.max(curve.arcLengthDivisions, ARC_DIVISIONS);
    curve.updateArcLengths();
    this.length = curve.getLength();
  }

  /** The smooth curve through `points` (centripetal, so it never loops between close points). */
  static through(points: readonly Vec3[]): ConstantSpeedPath {
    if (points.length < 2) throw new Error("a path needs at least two points");
    return new ConstantSpeedPath(new CatmullRomCurve3(points.map((p) => new Vector3(...p)), false, "centripetal"));
  }

  /** The fraction of the whole length that `distance` is (0 … 1). */
  fractionAt(distance: number): number {
    return this.length > 0 ? Math.min(1, Math.max(0, distance / this.length)) : 1;
  }

  pointAtDistance(distance: number, target = new Vector3()): Vector3 {
    return this.curve.getPointAt(this.fractionAt(distance), target);
  }

  /** Seconds the path takes at `speed` units per second. */
  duration(speed: number): number {
    return speed > 0 ? this.length / speed : 0;
  }
}

/**
 * A camera travelling a path of poses at constant speed: its position along the curve through the
 * positions, and where it looks along the curve through the targets, at the same fraction of each. A
 * path whose camera stays put turns at constant speed along its targets instead.
 */
export class CameraPathPlayer {
  private readonly positions: ConstantSpeedPath;
  private readonly targets: ConstantSpeedPath;
  private readonly lead: ConstantSpeedPath;

  constructor(
    poses: ReadonlyArray<{ position: Vec3; target: Vec3 }>,
    readonly speed: number,
  ) {
    this.positions = ConstantSpeedPath.through(poses.map((p) => p.position));
    this.targets = ConstantSpeedPath.through(poses.map((p) => p.target));
    this.lead = this.positions.length > 1e-6 ? this.positions : this.targets;
  }

  get duration(): number {
    return this.lead.duration(this.speed);
  }

  at(seconds: number): { position: Vector3; target: Vector3; done: boolean } {
    const u = this.lead.fractionAt(seconds * this.speed);
    return {
      position: this.positions.curve.getPointAt(u, new Vector3()),
      target: this.targets.curve.getPointAt(u, new Vector3()),
      done: u >= 1,
    };
  }
}
