// Humanoid skeletons built in code for tests and benchmarks: the mannequins' proportions under any naming,
// with rest orientations, an A-pose, a figure facing another way, or a scaled, turned armature, as
// rigs from other tools come.

import { Bone, Group, Matrix4, Quaternion, Vector3, type Object3D } from "three";
import { HUMANOID_BONES, HUMANOID_PARENT, type HumanoidBone } from "../kit-manifest";

/** The 1.75 m mannequin's joints in a T-pose, facing +z with its left towards +x. */
export function tPoseJoints(): Record<HumanoidBone, Vector3> {
  const v = (x: number, y: number, z = 0) => new Vector3(x, y, z);
  const side = (s: number) => ({
    Shoulder: v(s * 0.04, 1.39),
    UpperArm: v(s * 0.18, 1.39),
    LowerArm: v(s * 0.46, 1.39),
    Hand: v(s * 0.71, 1.39),
    UpperLeg: v(s * 0.09, 0.9),
    LowerLeg: v(s * 0.09, 0.48),
    Foot: v(s * 0.09, 0.08),
    Toes: v(s * 0.09, 0.03, 0.12),
  });
  const joints: Partial<Record<HumanoidBone, Vector3>> = { hips: v(0, 0.95), spine: v(0, 1.05), chest: v(0, 1.22), neck: v(0, 1.44), head: v(0, 1.54) };
  for (const [name, s] of [
    ["left", 1],
    ["right", -1],
  ] as const) {
    for (const [part, at] of Object.entries(side(s))) joints[`${name}${part}` as HumanoidBone] = at;
  }
  return joints as Record<HumanoidBone, Vector3>;
}

export interface FixtureOptions {
  /** The rig's name for each joint (ours by default); null leaves the joint out. */
  name?: (joint: HumanoidBone) => string | null;
  /** Each bone's own rest orientation in the figure's space (bone axes of other tools). */
  restOrientation?: (joint: HumanoidBone) => Quaternion;
  /** Arms lowered this many degrees at rest. */
  aPoseDeg?: number;
  /** The figure turned about the vertical inside its own model (degrees). */
  facingDeg?: number;
  /** A node between the root and the hips, turned and scaled (0.01: a rig in centimetres). */
  armature?: { quaternion: Quaternion; scale: number };
}

/** A skeleton of bones under a root group, at rest as the options say. */
export function skeletonFixture(options: FixtureOptions = {}): { root: Group; bones: Map<HumanoidBone, Bone> } {
  const joints = tPoseJoints();
  if (options.aPoseDeg) {
    for (const [side, s] of [
      ["left", 1],
      ["right", -1],
    ] as const) {
      const shoulder = joints[`${side}UpperArm`].clone();
      const turn = new Quaternion().setFromAxisAngle(new Vector3(0, 0, 1), (-s * options.aPoseDeg * Math.PI) / 180);
      for (const part of ["LowerArm", "Hand"]) {
        const joint = joints[`${side}${part}` as HumanoidBone];
        joint.sub(shoulder).applyQuaternion(turn).add(shoulder);
      }
    }
  }
  const facing = new Quaternion().setFromAxisAngle(new Vector3(0, 1, 0), ((options.facingDeg ?? 0) * Math.PI) / 180);
  const root = new Group();
  root.name = "fixture";
  let parentOfHips: Object3D = root;
  const worldOf = new Map<Object3D, Matrix4>([[root, new Matrix4()]]);
  if (options.armature) {
    const armature = new Group();
    armature.name = "Armature";
    armature.quaternion.copy(options.armature.quaternion);
    armature.scale.setScalar(options.armature.scale);
    root.add(armature);
    armature.updateMatrix();
    worldOf.set(armature, armature.matrix.clone());
    parentOfHips = armature;
  }
  const bones = new Map<HumanoidBone, Bone>();
  for (const joint of HUMANOID_BONES) {
    const name = options.name ? options.name(joint) : joint;
    if (name === null) continue;
    const bone = new Bone();
    bone.name = name;
    let parentJoint = HUMANOID_PARENT[joint];
    while (parentJoint && !bones.has(parentJoint)) parentJoint = HUMANOID_PARENT[parentJoint];
    const parent: Object3D = parentJoint ? bones.get(parentJoint)! : parentOfHips;
    const world = new Matrix4().compose(
      joints[joint].clone().applyQuaternion(facing),
      facing.clone().multiply(options.restOrientation?.(joint) ?? new Quaternion()),
      new Vector3(1, 1, 1).multiplyScalar(options.armature?.scale ?? 1),
    );
    const local = new Matrix4().copy(worldOf.get(parent)!).invert().multiply(world);
    local.decompose(bone.position, bone.quaternion, bone.scale);
    parent.add(bone);
    worldOf.set(bone, world);
    bones.set(joint, bone);
  }
  root.updateMatrixWorld(true);
  return { root, bones };
}
