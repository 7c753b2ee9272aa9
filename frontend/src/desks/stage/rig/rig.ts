// A rig seen through our semantic joints. Whatever a rig's conventions (bone axes, a model that faces
// another way, centimetres, an A-pose at rest), a pose is told the same way for every figure: a turn per
// joint relative to the T-pose, in the figure's own axes (x towards its left, y up, z forwards), and a
// lift of the hips in metres for a figure of 1.75 m. The rig turns that into its bones' local turns.
//
// For a bone b whose parent is p, with R the joint's turn and T the bone's rest orientation in the
// figure's axes (straightened into a T-pose), the local turn is T(p)⁻¹ · R · T(b); so a figure's posed
// bone points where the same turn takes the mannequin's.

import { Group, Matrix3, Matrix4, Quaternion, Vector3, type Bone, type Object3D } from "three";
import { HUMANOID_BONES, type HumanoidBone } from "../kit-manifest";
import { mapBoneNames, missingJointsMessage, type BoneMapping } from "./bone-names";

export type Quat = [number, number, number, number];
export type Lift = [number, number, number];

/** A pose as documents keep it: turns of the joints (absent: as in the T-pose) and the hips' lift. */
export interface SemanticPose {
  joints: Partial<Record<HumanoidBone, Quat>>;
  lift?: Lift;
}

/** Refused because its bones do not map onto the joints a pose needs. */
export class RigError extends Error {
  constructor(readonly missing: HumanoidBone[]) {
    super(missingJointsMessage(missing));
    this.name = "RigError";
  }
}

/** The hips' height of the mannequins at 1.75 m, which lifts are told for. */
export const REFERENCE_HIPS_HEIGHT = 0.95;

/** Points a mount can sit at, the joint that carries it and where on it (in metres for a figure of 1.75 m). */
export const MOUNT_POINTS = {
  rightHand: { joint: "rightHand", offset: [-0.07, -0.03, 0.0] },
  leftHand: { joint: "leftHand", offset: [0.07, -0.03, 0.0] },
  head: { joint: "head", offset: [0, 0.22, 0] },
  back: { joint: "chest", offset: [0, 0.08, -0.14] },
} as const satisfies Record<string, { joint: HumanoidBone; offset: Lift }>;
export type MountPoint = keyof typeof MOUNT_POINTS;

const SIDES = [
  ["left", 1],
  ["right", -1],
] as const;

/** Limbs straightened into the T-pose at rest: the joint, the joint its bone reaches, which way it points. */
const STRAIGHTEN: Array<[HumanoidBone, HumanoidBone, Vector3]> = SIDES.flatMap(([side, s]) => [
  [`${side}UpperArm`, `${side}LowerArm`, new Vector3(s, 0, 0)],
  [`${side}LowerArm`, `${side}Hand`, new Vector3(s, 0, 0)],
  [`${side}UpperLeg`, `${side}LowerLeg`, new Vector3(0, -1, 0)],
  [`${side}LowerLeg`, `${side}Foot`, new Vector3(0, -1, 0)],
] as Array<[HumanoidBone, HumanoidBone, Vector3]>);

interface RestBone {
  bone: Object3D;
  /** Its orientation at rest in the figure's axes, straightened into the T-pose. */
  rest: Quaternion;
  /** The same of its parent. */
  parentRest: Quaternion;
  /** Its size relative to the model's root (centimetre rigs under a scaled node). */
  scale: number;
}

export class Rig {
  readonly mapping: BoneMapping;
  /** The figure's axes in the root's frame. */
  readonly frame = new Quaternion();
  /** The height of the hips above the root's origin, in the root's units. */
  readonly hipsHeight: number;
  /** Joint positions at rest in the figure's axes, relative to the root's origin, in the root's units. */
  readonly restPositions = new Map<HumanoidBone, Vector3>();
  private readonly joints = new Map<HumanoidBone, RestBone>();
  private readonly hipsRestPosition = new Vector3();
  /** The hips' parent's frame (relative to the root) without its translation, inverted. */
  private readonly hipsParentInverse = new Matrix3();

  constructor(readonly root: Object3D) {
    const bones = new Map<string, Object3D>();
    root.traverse((object) => {
      if ((object as Bone).isBone && object.name && !bones.has(object.name)) bones.set(object.name, object);
    });
    this.mapping = mapBoneNames(bones.keys());
    if (this.mapping.missing.length > 0) throw new RigError(this.mapping.missing);

    root.updateMatrixWorld(true);
    const rootInverse = new Matrix4().copy(root.matrixWorld).invert();
    const relative = (object: Object3D) => new Matrix4().multiplyMatrices(rootInverse, object.matrixWorld);
    const positionOf = (object: Object3D) => new Vector3().setFromMatrixPosition(relative(object));
    const boneOf = (joint: HumanoidBone) => bones.get(this.mapping.joints[joint]!)!;

    // The figure's axes: up from the hips to the head, left across the shoulders and hips.
    const at = (joint: HumanoidBone) => positionOf(boneOf(joint));
    const up = at("head").sub(at("hips")).normalize();
    const left = at("leftUpperArm").sub(at("rightUpperArm")).normalize().add(at("leftUpperLeg").sub(at("rightUpperLeg")).normalize());
    left.addScaledVector(up, -left.dot(up)).normalize();
    const forward = new Vector3().crossVectors(left, up);
    this.frame.setFromRotationMatrix(new Matrix4().makeBasis(left, up, forward));
    const toFigure = this.frame.clone().invert();

    // Every bone on the way from a joint to the root, with its rest orientation in the figure's axes.
    const restOf = new Map<Object3D, { orientation: Quaternion; position: Vector3; scale: number }>();
    const remember = (object: Object3D) => {
      if (restOf.has(object) || object === root) return;
      const matrix = relative(object);
      const position = new Vector3();
      const orientation = new Quaternion();
      const scale = new Vector3();
      matrix.decompose(position, orientation, scale);
      restOf.set(object, { orientation: toFigure.clone().multiply(orientation), position: position.applyQuaternion(toFigure), scale: scale.x });
    };
    for (const joint of HUMANOID_BONES) {
      const name = this.mapping.joints[joint];
      if (!name) continue;
      for (let o: Object3D | null = bones.get(name)!; o && o !== root; o = o.parent) remember(o);
    }

    // Straightens an A-pose (or a slightly bent rest) into the T-pose: each limb bone is turned to point
    // the way the T-pose has it, and everything below it with it.
    for (const [joint, next, direction] of STRAIGHTEN) {
      const bone = boneOf(joint);
      const from = restOf.get(bone)!.position;
      const to = restOf.get(boneOf(next))?.position;
      if (!to) continue;
      const pointing = to.clone().sub(from).normalize();
      if (pointing.angleTo(direction) < 1e-3) continue;
      const turn = new Quaternion().setFromUnitVectors(pointing, direction);
      for (const [object, rest] of restOf) {
        if (!isWithin(object, bone)) continue;
        rest.orientation.premultiply(turn);
        if (object !== bone) rest.position.sub(from).applyQuaternion(turn).add(from);
      }
    }

    const rootRest = { orientation: new Quaternion(), position: new Vector3(), scale: 1 };
    for (const joint of HUMANOID_BONES) {
      const name = this.mapping.joints[joint];
      if (!name) continue;
      const bone = bones.get(name)!;
      const rest = restOf.get(bone)!;
      const parentRest = (bone.parent && restOf.get(bone.parent)) || { ...rootRest, orientation: toFigure.clone() };
      this.joints.set(joint, { bone, rest: rest.orientation, parentRest: parentRest.orientation, scale: rest.scale });
      this.restPositions.set(joint, rest.position.clone());
    }

    const hips = boneOf("hips");
    this.hipsRestPosition.copy(hips.position);
    this.hipsHeight = Math.max(1e-6, this.restPositions.get("hips")!.y);
    if (hips.parent && hips.parent !== root) this.hipsParentInverse.setFromMatrix4(relative(hips.parent)).invert();
    else this.hipsParentInverse.identity();
  }

  /** The rig's bone for a joint, when it has one. */
  bone(joint: HumanoidBone): Object3D | undefined {
    return this.joints.get(joint)?.bone;
  }

  has(joint: HumanoidBone): boolean {
    return this.joints.has(joint);
  }

  /** The joints this rig has, parents first. */
  get jointNames(): HumanoidBone[] {
    return HUMANOID_BONES.filter((joint) => this.joints.has(joint));
  }

  /** How much larger than the 1.75 m mannequin the figure is (in the root's units). */
  get size(): number {
    return this.hipsHeight / REFERENCE_HIPS_HEIGHT;
  }

  /** The local turn of a joint's bone for a semantic turn. */
  localTurn(joint: HumanoidBone, turn: Quaternion, into = new Quaternion()): Quaternion {
    const rest = this.joints.get(joint);
    if (!rest) return into.identity();
    return into.copy(rest.parentRest).invert().multiply(turn).multiply(rest.rest);
  }

  /** The semantic turn a local turn of a joint's bone stands for. */
  semanticTurn(joint: HumanoidBone, local: Quaternion, into = new Quaternion()): Quaternion {
    const rest = this.joints.get(joint);
    if (!rest) return into.identity();
    return into.copy(rest.parentRest).multiply(local).multiply(_q.copy(rest.rest).invert());
  }

  /** Turns one joint. */
  setTurn(joint: HumanoidBone, turn: Quaternion | Quat): void {
    const bone = this.joints.get(joint)?.bone;
    if (!bone) return;
    this.localTurn(joint, Array.isArray(turn) ? _turn.fromArray(turn).normalize() : turn, bone.quaternion);
  }

  /** A joint's turn as it is now. */
  turnOf(joint: HumanoidBone, into = new Quaternion()): Quaternion {
    const bone = this.joints.get(joint)?.bone;
    return bone ? this.semanticTurn(joint, bone.quaternion, into) : into.identity();
  }

  /** The hips' position for a lift (in metres for a figure of 1.75 m), in the hips' parent's frame. */
  hipsPositionFor(lift: readonly number[], into = new Vector3()): Vector3 {
    const offset = _v.set(lift[0] ?? 0, lift[1] ?? 0, lift[2] ?? 0).multiplyScalar(this.size).applyQuaternion(this.frame);
    return into.copy(offset.applyMatrix3(this.hipsParentInverse)).add(this.hipsRestPosition);
  }

  /** The lift a hips position stands for. */
  liftOf(position: Vector3): Lift {
    const inParentFrame = _v.copy(position).sub(this.hipsRestPosition);
    const offset = inParentFrame.applyMatrix3(_m.copy(this.hipsParentInverse).invert()).applyQuaternion(_q.copy(this.frame).invert());
    offset.divideScalar(this.size);
    return [offset.x, offset.y, offset.z];
  }

  /** Puts the figure in a pose: joints it leaves out stand as in the T-pose. */
  setPose(pose: SemanticPose): void {
    for (const joint of this.joints.keys()) this.setTurn(joint, pose.joints[joint] ?? IDENTITY);
    this.joints.get("hips")!.bone.position.copy(this.hipsPositionFor(pose.lift ?? [0, 0, 0]));
  }

  /** The pose the figure stands in now (turns rounded to four decimals, a turn-less joint left out). */
  readPose(): SemanticPose {
    const joints: Partial<Record<HumanoidBone, Quat>> = {};
    for (const joint of this.joints.keys()) {
      const turn = this.turnOf(joint, _turn);
      if (Math.abs(turn.w) > 1 - 1e-9) continue;
      joints[joint] = roundQuat(turn);
    }
    const lift = this.liftOf(this.joints.get("hips")!.bone.position).map((n) => Math.round(n * 1e4) / 1e4) as Lift;
    return lift.some((n) => n !== 0) ? { joints, lift } : { joints };
  }

  /** Where a joint is in the world now. */
  jointPosition(joint: HumanoidBone, into = new Vector3()): Vector3 {
    const bone = this.joints.get(joint)?.bone;
    return bone ? bone.getWorldPosition(into) : into.set(0, 0, 0);
  }

  /**
   * Where a point fixed to a joint is in the world now: `offset` is told in the figure's axes with the
   * joint at rest, in metres for a figure of 1.75 m (the tip of the nose from the head, say).
   */
  pointOn(joint: HumanoidBone, offset: readonly number[], into = new Vector3()): Vector3 {
    const rest = this.joints.get(joint);
    if (!rest) return into.set(0, 0, 0);
    const turn = rest.bone.getWorldQuaternion(_q).multiply(_turn.copy(rest.rest).invert());
    const scale = this.size * this.root.getWorldScale(_v).x;
    into.set(offset[0] ?? 0, offset[1] ?? 0, offset[2] ?? 0).multiplyScalar(scale).applyQuaternion(turn);
    return into.add(rest.bone.getWorldPosition(_v));
  }

  /** A direction of the figure's axes (at rest) in the world. */
  figureDirection(direction: Vector3, into = new Vector3()): Vector3 {
    return into.copy(direction).applyQuaternion(this.frame).applyQuaternion(this.root.getWorldQuaternion(_q)).normalize();
  }

  /**
   * A holder on a joint that follows its turns, its axes the figure's when the joint is at rest and its
   * size a metre whatever the rig's units, so that a prop put in it sits alike on every rig.
   */
  mount(point: MountPoint): Group {
    const { joint, offset } = MOUNT_POINTS[point];
    const rest = this.joints.get(joint);
    const holder = new Group();
    holder.name = `mount-${point}`;
    holder.userData.mountPoint = point;
    if (!rest) return holder;
    const unit = 1 / (rest.scale * this.root.scale.x);
    const inverse = rest.rest.clone().invert();
    holder.quaternion.copy(inverse);
    holder.position.set(offset[0], offset[1], offset[2]).multiplyScalar(this.size).applyQuaternion(inverse).divideScalar(rest.scale);
    holder.scale.setScalar(unit);
    rest.bone.add(holder);
    return holder;
  }
}

const IDENTITY = new Quaternion();
const _q = new Quaternion();
const _turn = new Quaternion();
const _v = new Vector3();
const _m = new Matrix3();

function isWithin(object: Object3D, root: Object3D): boolean {
  for (let o: Object3D | null = object; o; o = o.parent) if (o === root) return true;
  return false;
}

export function roundQuat(q: Quaternion): Quat {
  const r = (n: number) => Math.round(n * 1e4) / 1e4 || 0;
  return [r(q.x), r(q.y), r(q.z), r(q.w)];
}
