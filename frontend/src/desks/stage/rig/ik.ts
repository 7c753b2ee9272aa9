// Two-bone inverse kinematics for hands and feet: the upper and lower limb turned so that the wrist or
// ankle reaches a point, the elbow or knee staying on the side it bends to, and the hand or foot keeping
// its direction in the world.

import { Quaternion, Vector3, type Object3D } from "three";
import type { HumanoidBone } from "../kit-manifest";
import type { Rig } from "./rig";

export type LimbEnd = "leftHand" | "rightHand" | "leftFoot" | "rightFoot";

export const LIMB_ENDS: readonly LimbEnd[] = ["leftHand", "rightHand", "leftFoot", "rightFoot"];

const CHAINS: Record<LimbEnd, [HumanoidBone, HumanoidBone]> = {
  leftHand: ["leftUpperArm", "leftLowerArm"],
  rightHand: ["rightUpperArm", "rightLowerArm"],
  leftFoot: ["leftUpperLeg", "leftLowerLeg"],
  rightFoot: ["rightUpperLeg", "rightLowerLeg"],
};

/** Which way a straight limb bends, in the figure's axes: elbows back and down, knees forwards. */
const BEND: Record<LimbEnd, Vector3> = {
  leftHand: new Vector3(0, -0.3, -1),
  rightHand: new Vector3(0, -0.3, -1),
  leftFoot: new Vector3(0, 0, 1),
  rightFoot: new Vector3(0, 0, 1),
};

export function isLimbEnd(joint: string): joint is LimbEnd {
  return (LIMB_ENDS as readonly string[]).includes(joint);
}

/** The joints the solver turns for a limb end, from the upper limb down. */
export function limbChain(end: LimbEnd): [HumanoidBone, HumanoidBone, LimbEnd] {
  return [...CHAINS[end], end];
}

/** Turns `bone` in the world by `turn` (applied after its present world orientation). */
function turnInWorld(bone: Object3D, turn: Quaternion): void {
  const world = bone.getWorldQuaternion(new Quaternion());
  const parent = bone.parent ? bone.parent.getWorldQuaternion(new Quaternion()) : new Quaternion();
  bone.quaternion.copy(parent.invert().multiply(turn.multiply(world)));
  bone.updateMatrixWorld(true);
}

/**
 * Moves a limb so that its end reaches `target` (world), as near as the limb's length allows. Returns
 * how far the end stays from the target (0 when reached).
 */
export function reachWith(rig: Rig, end: LimbEnd, target: Vector3): number {
  const [upperJoint, lowerJoint] = CHAINS[end];
  const upper = rig.bone(upperJoint);
  const lower = rig.bone(lowerJoint);
  const tip = rig.bone(end);
  if (!upper || !lower || !tip) return Infinity;
  rig.root.updateMatrixWorld(true);
  const tipTurn = tip.getWorldQuaternion(new Quaternion());

  const a = upper.getWorldPosition(new Vector3());
  const b = lower.getWorldPosition(new Vector3());
  const c = tip.getWorldPosition(new Vector3());
  const upperLength = b.distanceTo(a);
  const lowerLength = c.distanceTo(b);
  const toTarget = target.clone().sub(a);
  const wanted = toTarget.length();
  const reach = Math.min(upperLength + lowerLength - 1e-5, Math.max(Math.abs(upperLength - lowerLength) + 1e-5, wanted));
  const along = wanted > 1e-9 ? toTarget.divideScalar(wanted) : c.clone().sub(a).normalize();

  // The elbow stays on its side of the line from the shoulder to the target; a straight limb bends the
  // way the body does.
  const side = b.clone().sub(a);
  side.addScaledVector(along, -side.dot(along));
  if (side.lengthSq() < 1e-10 * upperLength * upperLength) {
    rig.figureDirection(BEND[end], side);
    side.addScaledVector(along, -side.dot(along));
  }
  side.normalize();

  const cos = Math.min(1, Math.max(-1, (upperLength * upperLength + reach * reach - lowerLength * lowerLength) / (2 * upperLength * reach)));
  const elbow = a
    .clone()
    .addScaledVector(along, upperLength * cos)
    .addScaledVector(side, upperLength * Math.sqrt(1 - cos * cos));
  turnInWorld(upper, new Quaternion().setFromUnitVectors(b.clone().sub(a).normalize(), elbow.clone().sub(a).normalize()));

  const reached = a.clone().addScaledVector(along, reach);
  const bNow = lower.getWorldPosition(new Vector3());
  const cNow = tip.getWorldPosition(new Vector3());
  turnInWorld(lower, new Quaternion().setFromUnitVectors(cNow.sub(bNow).normalize(), reached.clone().sub(bNow).normalize()));

  // The hand or foot keeps pointing where it did.
  const parent = tip.parent!.getWorldQuaternion(new Quaternion());
  tip.quaternion.copy(parent.invert().multiply(tipTurn));
  tip.updateMatrixWorld(true);
  return tip.getWorldPosition(new Vector3()).distanceTo(target);
}
