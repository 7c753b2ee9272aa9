// Between the studio's 3D figures and OpenPose's eighteen body points. Forwards, each point is a place on
// the figure (a joint, or a point on the head for the nose, eyes and ears) projected through the
// picture's camera. Backwards, a person's points are fitted onto a figure: placed at the depth its torso
// gives, turned by the line of its hips, then each limb aimed from its joint so that the joint below
// lands on its point's ray at the limb's own length.

import { Quaternion, Vector3, type Object3D, type PerspectiveCamera } from "three";
import type { HumanoidBone, Rig } from "../stage";
import { KEYPOINT_COUNT, type Keypoint, type Person } from "./skeleton";

/** Points on the head, in metres for a figure of 1.75 m, its axes at rest (x left, y up, z forwards). */
const FACE: Record<"nose" | "rightEye" | "leftEye" | "rightEar" | "leftEar", [number, number, number]> = {
  nose: [0, 0.1, 0.105],
  rightEye: [-0.035, 0.135, 0.085],
  leftEye: [0.035, 0.135, 0.085],
  rightEar: [-0.085, 0.115, 0],
  leftEar: [0.085, 0.115, 0],
};

/** Each OpenPose point: a joint, the midpoint of the shoulders, or a point on the head. */
const POINTS: Array<{ joint: HumanoidBone } | { between: [HumanoidBone, HumanoidBone] } | { face: keyof typeof FACE }> = [
  { face: "nose" },
  { between: ["leftUpperArm", "rightUpperArm"] },
  { joint: "rightUpperArm" },
  { joint: "rightLowerArm" },
  { joint: "rightHand" },
  { joint: "leftUpperArm" },
  { joint: "leftLowerArm" },
  { joint: "leftHand" },
  { joint: "rightUpperLeg" },
  { joint: "rightLowerLeg" },
  { joint: "rightFoot" },
  { joint: "leftUpperLeg" },
  { joint: "leftLowerLeg" },
  { joint: "leftFoot" },
  { face: "rightEye" },
  { face: "leftEye" },
  { face: "rightEar" },
  { face: "leftEar" },
];

const NOSE = 0;
const NECK = 1;
const [R_SHOULDER, R_ELBOW, R_WRIST, L_SHOULDER, L_ELBOW, L_WRIST] = [2, 3, 4, 5, 6, 7];
const [R_HIP, R_KNEE, R_ANKLE, L_HIP, L_KNEE, L_ANKLE] = [8, 9, 10, 11, 12, 13];
const [R_EYE, L_EYE, R_EAR, L_EAR] = [14, 15, 16, 17];

/** Where OpenPose point `index` is on the figure now, in the world. */
export function keypointPosition(rig: Rig, index: number, into = new Vector3()): Vector3 {
  const point = POINTS[index];
  if ("joint" in point) return rig.jointPosition(point.joint, into);
  if ("between" in point) return rig.jointPosition(point.between[0], into).add(rig.jointPosition(point.between[1], _v)).multiplyScalar(0.5);
  return rig.pointOn("head", FACE[point.face], into);
}

/** The picture's camera: `view` turned to the picture's proportions. */
export function pictureCamera(view: PerspectiveCamera, width: number, height: number): PerspectiveCamera {
  const camera = view.clone();
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
  camera.updateMatrixWorld(true);
  return camera;
}

/** A figure's eighteen points as fractions of the picture; null for a point behind the camera. */
export function projectFigure(rig: Rig, camera: PerspectiveCamera): Person {
  rig.root.updateMatrixWorld(true);
  camera.updateMatrixWorld(true);
  const keypoints: Keypoint[] = [];
  for (let i = 0; i < KEYPOINT_COUNT; i++) {
    const world = keypointPosition(rig, i);
    const inCamera = world.clone().applyMatrix4(camera.matrixWorldInverse);
    if (inCamera.z >= -camera.near) {
      keypoints.push(null);
      continue;
    }
    world.project(camera);
    keypoints.push([(world.x + 1) / 2, (1 - world.y) / 2]);
  }
  return { keypoints };
}

// ---- fitting ----

const _v = new Vector3();

interface Ray {
  origin: Vector3;
  direction: Vector3;
}

function rayThrough(camera: PerspectiveCamera, point: readonly [number, number]): Ray {
  const ndc = new Vector3(point[0] * 2 - 1, 1 - point[1] * 2, 0.5);
  const origin = camera.getWorldPosition(new Vector3());
  return { origin, direction: ndc.unproject(camera).sub(origin).normalize() };
}

/**
 * The point of `ray` at `length` from `pivot`: of the two, the one further along `prefer`; where the ray
 * passes further than `length`, its point nearest the pivot.
 */
function reachOnRay(ray: Ray, pivot: Vector3, length: number, prefer: Vector3): Vector3 {
  const toPivot = pivot.clone().sub(ray.origin);
  const along = toPivot.dot(ray.direction);
  const across2 = toPivot.lengthSq() - along * along;
  const half = Math.sqrt(Math.max(0, length * length - across2));
  const near = ray.origin.clone().addScaledVector(ray.direction, along - half);
  const far = ray.origin.clone().addScaledVector(ray.direction, along + half);
  return near.clone().sub(pivot).dot(prefer) >= far.clone().sub(pivot).dot(prefer) ? near : far;
}

/** Turns `bone` in the world by `turn`, after its present world orientation. */
function turnInWorld(bone: Object3D, turn: Quaternion): void {
  const world = bone.getWorldQuaternion(new Quaternion());
  const parent = bone.parent ? bone.parent.getWorldQuaternion(new Quaternion()) : new Quaternion();
  bone.quaternion.copy(parent.invert().multiply(turn.multiply(world)));
  bone.updateMatrixWorld(true);
}

/** Turns the bone of `joint` about its joint so that `moving` (a point it carries) points towards `target`. */
function aim(rig: Rig, joint: HumanoidBone, moving: Vector3, target: Vector3): void {
  const bone = rig.bone(joint);
  if (!bone) return;
  const pivot = rig.jointPosition(joint);
  const from = moving.clone().sub(pivot);
  const to = target.clone().sub(pivot);
  if (from.lengthSq() < 1e-12 || to.lengthSq() < 1e-12) return;
  turnInWorld(bone, new Quaternion().setFromUnitVectors(from.normalize(), to.normalize()));
}

/** The part of `turn` that is a turn about `axis` (unit). */
function twistAbout(turn: Quaternion, axis: Vector3): Quaternion {
  const d = turn.x * axis.x + turn.y * axis.y + turn.z * axis.z;
  const twist = new Quaternion(axis.x * d, axis.y * d, axis.z * d, turn.w);
  return twist.lengthSq() < 1e-12 ? new Quaternion() : twist.normalize();
}

const mid = (a: Keypoint, b: Keypoint): Keypoint => (a && b ? [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2] : (a ?? b));

/** What fitting left undone; the figure keeps its rest stance there. */
export class FitError extends Error {}

/**
 * Places and poses a figure so that its points, seen through `camera`, fall on `person`'s. `holder` is the
 * object that carries the figure (moved and turned about the vertical); the rig starts from the T-pose.
 */
export function fitFigure(rig: Rig, holder: Object3D, person: Person, camera: PerspectiveCamera): void {
  const k = person.keypoints;
  const hips = mid(k[R_HIP], k[L_HIP]);
  const neck = k[NECK] ?? mid(k[R_SHOULDER], k[L_SHOULDER]);
  if (!hips || !neck) throw new FitError("看不到脖子和胯部，无法摆出这个人");
  camera.updateMatrixWorld(true);
  rig.setPose({ joints: {} });
  holder.position.set(0, 0, 0);
  holder.rotation.set(0, 0, 0);
  holder.updateMatrixWorld(true);

  // The depth at which the figure's torso is as long as the points' torso.
  const midHips = () => rig.jointPosition("leftUpperLeg").add(rig.jointPosition("rightUpperLeg")).multiplyScalar(0.5);
  const torso = keypointPosition(rig, NECK).distanceTo(midHips());
  const hipsRay = rayThrough(camera, hips);
  const neckRay = rayThrough(camera, neck);
  const spread = Math.max(1e-6, hipsRay.direction.angleTo(neckRay.direction));
  const depth = Math.min(100, Math.max(0.3, torso / (2 * Math.tan(spread / 2))));
  const hipsAt = hipsRay.origin.clone().addScaledVector(hipsRay.direction, depth);

  // Turned by the line of the hips (or shoulders): its depth from the figure's width; of the two ways it
  // could lean, the one the face turns to.
  const [right, left, width] =
    k[R_HIP] && k[L_HIP]
      ? [k[R_HIP], k[L_HIP], rig.jointPosition("leftUpperLeg").distanceTo(rig.jointPosition("rightUpperLeg"))]
      : k[R_SHOULDER] && k[L_SHOULDER]
        ? [k[R_SHOULDER], k[L_SHOULDER], rig.jointPosition("leftUpperArm").distanceTo(rig.jointPosition("rightUpperArm"))]
        : [null, null, 0];
  let yaw = 0;
  if (right && left) {
    const rightAt = rayThrough(camera, right).direction.multiplyScalar(depth).add(hipsRay.origin);
    const leftAt = rayThrough(camera, left).direction.multiplyScalar(depth).add(hipsRay.origin);
    const across = leftAt.clone().sub(rightAt);
    const view = hipsRay.direction.clone().setY(0).normalize();
    const flat = across.clone().addScaledVector(view, -across.dot(view)).setY(0);
    const sideways = Math.min(flat.length(), width);
    const deep = Math.sqrt(Math.max(0, width * width - sideways * sideways));
    const lean = faceTurn(k, camera);
    const candidates = [1, -1].map((sign) => flat.clone().normalize().multiplyScalar(sideways).addScaledVector(view, sign * deep));
    // The figure's forward is its left turned a quarter clockwise seen from above.
    const forwardOf = (leftward: Vector3) => new Vector3(-leftward.z, 0, leftward.x);
    const cameraRight = new Vector3(1, 0, 0).applyQuaternion(camera.getWorldQuaternion(new Quaternion()));
    const chosen =
      lean === 0
        ? candidates.reduce((best, c) => (forwardOf(c).dot(view) < forwardOf(best).dot(view) ? c : best))
        : candidates.reduce((best, c) => (forwardOf(c).dot(cameraRight) * lean > forwardOf(best).dot(cameraRight) * lean ? c : best));
    yaw = Math.atan2(-chosen.z, chosen.x);
  }
  holder.rotation.set(0, yaw, 0);
  holder.updateMatrixWorld(true);
  holder.position.add(hipsAt.sub(midHips()));
  holder.updateMatrixWorld(true);

  const forward = rig.figureDirection(new Vector3(0, 0, 1));
  const backward = forward.clone().negate();
  const reach = (joint: HumanoidBone, moving: () => Vector3, point: Keypoint, prefer = forward) => {
    if (!point) return;
    const pivot = rig.jointPosition(joint);
    const carried = moving();
    const target = reachOnRay(rayThrough(camera, point), pivot, carried.distanceTo(pivot), prefer);
    aim(rig, joint, carried, target);
  };

  // The back bends towards the neck; the chest then turns the shoulders into their line.
  reach("spine", () => keypointPosition(rig, NECK), neck);
  if (k[L_SHOULDER] && k[R_SHOULDER] && rig.has("chest")) {
    const centre = keypointPosition(rig, NECK);
    const leftNow = keypointPosition(rig, L_SHOULDER);
    const target = reachOnRay(rayThrough(camera, k[L_SHOULDER]), centre, leftNow.distanceTo(centre), forward);
    const swing = new Quaternion().setFromUnitVectors(leftNow.sub(centre).normalize(), target.sub(centre).normalize());
    const axis = centre.clone().sub(rig.jointPosition("chest")).normalize();
    turnInWorld(rig.bone("chest")!, twistAbout(swing, axis));
  }
  for (const [side, shoulder, elbow, wrist] of [
    ["left", L_SHOULDER, L_ELBOW, L_WRIST],
    ["right", R_SHOULDER, R_ELBOW, R_WRIST],
  ] as const) {
    if (rig.has(`${side}Shoulder`)) reach(`${side}Shoulder`, () => rig.jointPosition(`${side}UpperArm`), k[shoulder]);
    reach(`${side}UpperArm`, () => rig.jointPosition(`${side}LowerArm`), k[elbow]);
    reach(`${side}LowerArm`, () => rig.jointPosition(`${side}Hand`), k[wrist]);
  }
  for (const [side, knee, ankle] of [
    ["left", L_KNEE, L_ANKLE],
    ["right", R_KNEE, R_ANKLE],
  ] as const) {
    reach(`${side}UpperLeg`, () => rig.jointPosition(`${side}LowerLeg`), k[knee]);
    // Knees bend backwards: the ankle goes behind.
    reach(`${side}LowerLeg`, () => rig.jointPosition(`${side}Foot`), k[ankle], backward);
  }
  // The head: the neck nods it to the nose; how far it then turns about itself and tilts sideways is
  // searched for, coarse then fine, as what brings the eyes and ears nearest their points.
  const neckJoint: HumanoidBone = rig.has("neck") ? "neck" : "head";
  const face = [NOSE, R_EYE, L_EYE, R_EAR, L_EAR].filter((i) => k[i]);
  if (k[NOSE] && rig.has("head") && face.length > 1) {
    const neckBone = rig.bone(neckJoint)!;
    const headBone = rig.bone("head")!;
    const start = [neckBone.quaternion.clone(), headBone.quaternion.clone()];
    const targets = face.map((i) => new Vector3(k[i]![0] * 2 - 1, 1 - k[i]![1] * 2, 0));
    const error = () =>
      face.reduce((sum, i, n) => {
        const seen = keypointPosition(rig, i).project(camera);
        return sum + ((seen.x - targets[n].x) * camera.aspect) ** 2 + (seen.y - targets[n].y) ** 2;
      }, 0);
    const pose = (turnDeg: number, tiltDeg: number) => {
      neckBone.quaternion.copy(start[0]);
      headBone.quaternion.copy(start[1]);
      neckBone.updateMatrixWorld(true);
      const up = rig.pointOn("head", [0, 1, 0]).sub(rig.jointPosition("head")).normalize();
      turnInWorld(headBone, new Quaternion().setFromAxisAngle(up, (turnDeg * Math.PI) / 180));
      const ahead = rig.pointOn("head", [0, 0, 1]).sub(rig.jointPosition("head")).normalize();
      turnInWorld(headBone, new Quaternion().setFromAxisAngle(ahead, (tiltDeg * Math.PI) / 180));
      reach(neckJoint, () => keypointPosition(rig, NOSE), k[NOSE]);
      return error();
    };
    let best = { turn: 0, tilt: 0, error: pose(0, 0) };
    for (const [step, span] of [
      [6, 90],
      [1.5, 6],
      [0.25, 1.5],
    ]) {
      const { turn: t0, tilt: l0 } = best;
      for (let turn = t0 - span; turn <= t0 + span + 1e-9; turn += step) {
        for (let tilt = l0 - span / 2; tilt <= l0 + span / 2 + 1e-9; tilt += step) {
          const e = pose(turn, tilt);
          if (e < best.error) best = { turn, tilt, error: e };
        }
      }
    }
    pose(best.turn, best.tilt);
  } else {
    reach(neckJoint, () => keypointPosition(rig, NOSE), k[NOSE]);
  }
  rig.root.updateMatrixWorld(true);
}

/**
 * Which way the face turns across the picture: +1 to the picture's right, −1 to its left, 0 when the
 * points do not tell (the nose against the middle of the ears, else of the eyes).
 */
function faceTurn(k: readonly Keypoint[], camera: PerspectiveCamera): number {
  const nose = k[NOSE];
  const centre = mid(k[R_EAR], k[L_EAR]) && k[R_EAR] && k[L_EAR] ? mid(k[R_EAR], k[L_EAR]) : k[R_EYE] && k[L_EYE] ? mid(k[R_EYE], k[L_EYE]) : null;
  if (!nose || !centre) return 0;
  const offset = (nose[0] - centre[0]) * camera.aspect;
  return Math.abs(offset) < 0.002 ? 0 : Math.sign(offset);
}
