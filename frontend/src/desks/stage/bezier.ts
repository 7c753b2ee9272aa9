// Bézier paths as plain data: anchors the path passes through, each with the two handles that shape
// the curve on either side of it. Camera paths and routes keep this form in their documents; the curve
// is travelled at constant speed by `ConstantSpeedPath`, and drawn with its handles for dragging.

import {
  BufferGeometry,
  Color,
  CubicBezierCurve3,
  CurvePath,
  Group,
  Line,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshBasicMaterial,
  SphereGeometry,
  Vector3,
} from "three";
import { ConstantSpeedPath, type Vec3 } from "./motion";
import { NO_PICK } from "./picking";

/** Handles are absolute points; `in` shapes the curve arriving at the anchor, `out` the curve leaving it. */
export interface BezierAnchor {
  point: Vec3;
  in: Vec3;
  out: Vec3;
}

export type AnchorPart = "point" | "in" | "out";

/** Sub-curves measured this finely keep equal steps of distance within far less than a percent. */
const SEGMENT_DIVISIONS = 400;

const v = (p: Vec3) => new Vector3(...p);
const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a: Vec3, k: number): Vec3 => [a[0] * k, a[1] * k, a[2] * k];

/** The curve through the anchors: one cubic segment between each pair. */
export function bezierCurve(anchors: readonly BezierAnchor[]): CurvePath<Vector3> {
  if (anchors.length < 2) throw new Error("a path needs at least two points");
  const path = new CurvePath<Vector3>();
  for (let i = 0; i + 1 < anchors.length; i++) {
    const a = anchors[i];
    const b = anchors[i + 1];
    const segment = new CubicBezierCurve3(v(a.point), v(a.out), v(b.in), v(b.point));
    segment.arcLengthDivisions = SEGMENT_DIVISIONS;
    path.add(segment);
  }
  return path;
}

/** The path travelled by distance (constant speed). */
export const bezierPath = (anchors: readonly BezierAnchor[]) => new ConstantSpeedPath(bezierCurve(anchors));

/**
 * A new anchor at `point` after `previous`: its handles lie on the line from the previous anchor, a third
 * of the way, so a fresh path is gently curved and every handle can be seen and dragged.
 */
export function anchorAfter(previous: BezierAnchor | undefined, point: Vec3): BezierAnchor {
  if (!previous) return { point, in: add(point, [-1, 0, 0]), out: add(point, [1, 0, 0]) };
  const reach = scale(sub(point, previous.point), 1 / 3);
  return { point, in: sub(point, reach), out: add(point, reach) };
}

/**
 * Moves one part of an anchor: the anchor carries its handles along; a handle keeps the opposite one in
 * line (at its own length), so the curve stays smooth through the anchor.
 */
export function moveAnchorPart(anchors: readonly BezierAnchor[], index: number, part: AnchorPart, to: Vec3): BezierAnchor[] {
  return anchors.map((anchor, i) => {
    if (i !== index) return anchor;
    if (part === "point") {
      const shift = sub(to, anchor.point);
      return { point: to, in: add(anchor.in, shift), out: add(anchor.out, shift) };
    }
    const other: AnchorPart = part === "in" ? "out" : "in";
    const away = sub(anchor.point, to);
    const length = Math.hypot(...away);
    const otherLength = Math.hypot(...sub(anchor[other], anchor.point));
    const mirrored = length > 1e-9 ? add(anchor.point, scale(away, otherLength / length)) : anchor[other];
    return { ...anchor, [part]: to, [other]: mirrored };
  });
}

/** What a drawn handle stands for, kept in its `userData`. */
export interface HandleRef {
  anchor: number;
  part: AnchorPart;
}

export const HANDLE_KEY = "bezierHandle";

/**
 * The path drawn for editing: the curve, each anchor as a large dot and each handle as a small one joined
 * to its anchor. The dots carry a `HandleRef` so that a pick finds what to drag.
 */
export function bezierHandles(anchors: readonly BezierAnchor[], color = "#f472b6"): Group {
  const group = new Group();
  group.name = "bezier-path";
  if (anchors.length === 0) return group;
  const tone = new Color(color);
  const dotMaterial = new MeshBasicMaterial({ color: tone, depthTest: false, transparent: true });
  const handleMaterial = new MeshBasicMaterial({ color: new Color("#ffffff"), depthTest: false, transparent: true });
  const anchorDot = new SphereGeometry(0.14, 12, 8);
  const handleDot = new SphereGeometry(0.09, 10, 6);
  const arms: Vector3[] = [];
  anchors.forEach((anchor, i) => {
    for (const part of ["point", "in", "out"] as const) {
      const dot = new Mesh(part === "point" ? anchorDot : handleDot, part === "point" ? dotMaterial : handleMaterial);
      dot.position.set(...anchor[part]);
      dot.renderOrder = 11;
      dot.userData[HANDLE_KEY] = { anchor: i, part } satisfies HandleRef;
      group.add(dot);
      if (part !== "point") arms.push(v(anchor.point), v(anchor[part]));
    }
  });
  const armLines = new LineSegments(new BufferGeometry().setFromPoints(arms), new LineBasicMaterial({ color: tone, depthTest: false, transparent: true, opacity: 0.6 }));
  armLines.renderOrder = 10;
  // Only the dots are dragged: a ray passing near a line (lines are hit within a whole unit) is not a pick.
  armLines.userData[NO_PICK] = true;
  group.add(armLines);
  if (anchors.length >= 2) {
    const curve = bezierCurve(anchors);
    const line = new Line(
      new BufferGeometry().setFromPoints(curve.getSpacedPoints(anchors.length * 32)),
      new LineBasicMaterial({ color: tone, depthTest: false, transparent: true }),
    );
    line.renderOrder = 10;
    line.userData[NO_PICK] = true;
    group.add(line);
  }
  return group;
}

/** The handle a picked dot stands for, if it is one. */
export function handleOf(object: { userData: Record<string, unknown> }): HandleRef | null {
  const ref = object.userData[HANDLE_KEY] as HandleRef | undefined;
  return ref && typeof ref.anchor === "number" ? ref : null;
}
