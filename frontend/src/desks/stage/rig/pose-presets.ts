// Our pose presets: whole-body poses as turns of the semantic joints, so that each one fits any rig the
// bone-name table maps. A turn is relative to the T-pose, in the figure's own axes (x towards its left,
// y up, z forwards), in degrees applied z first, then y, then x (three's "XYZ" Euler order), as the
// mannequins' clips are made.

import { Euler, Quaternion } from "three";
import type { HumanoidBone } from "../kit-manifest";
import type { Quat, SemanticPose } from "./rig";

export type Turn = readonly [number, number, number];

export interface PosePreset {
  id: string;
  name: string;
  joints: Partial<Record<HumanoidBone, Turn>>;
  /** Moves the whole body (the hips joint), in metres for a figure of 1.75 m. */
  lift?: Turn;
}

/** A joint turn as a quaternion [x, y, z, w]. */
export function turnQuaternion([x, y, z]: Turn): [number, number, number, number] {
  const q = new Quaternion().setFromEuler(new Euler((x * Math.PI) / 180, (y * Math.PI) / 180, (z * Math.PI) / 180, "XYZ"));
  return [q.x, q.y, q.z, q.w];
}

type Joints = Partial<Record<HumanoidBone, Turn>>;

/**
 * Both arms (left, right): each lowered from the T-pose by `down` degrees, swung (+ backwards,
 * − forwards), the elbow bent forwards, and the upper arm twisted about itself (+ palms up).
 */
function arms(down: [number, number], swing: [number, number], elbow: [number, number], twist: [number, number] = [0, 0]): Joints {
  return {
    leftUpperArm: [swing[0], twist[0], -down[0]],
    rightUpperArm: [swing[1], -twist[1], down[1]],
    leftLowerArm: [0, -elbow[0], 0],
    rightLowerArm: [0, elbow[1], 0],
  };
}

/** Both legs: the thigh swung (− forwards) and opened sideways, the knee bent (+ backwards). */
function legs(thigh: [number, number], knee: [number, number], open: [number, number] = [0, 0], foot: [number, number] = [0, 0]): Joints {
  return {
    leftUpperLeg: [thigh[0], 0, open[0]],
    rightUpperLeg: [thigh[1], 0, -open[1]],
    leftLowerLeg: [knee[0], 0, 0],
    rightLowerLeg: [knee[1], 0, 0],
    leftFoot: [foot[0], 0, 0],
    rightFoot: [foot[1], 0, 0],
  };
}

const RELAXED_ARMS = arms([76, 76], [3, 3], [10, 10]);

export const POSE_PRESETS: readonly PosePreset[] = [
  { id: "t-pose", name: "T 字", joints: {} },
  { id: "stand", name: "站立", joints: { ...RELAXED_ARMS, ...legs([0, 0], [2, 2]) } },
  {
    id: "attention",
    name: "立正",
    joints: { ...arms([86, 86], [0, 0], [2, 2]), ...legs([0, 0], [0, 0]), head: [-2, 0, 0] },
  },
  {
    id: "wave",
    name: "挥手",
    joints: { leftUpperArm: [3, 0, -76], leftLowerArm: [0, -10, 0], rightUpperArm: [0, 0, -20], rightLowerArm: [0, 0, -95], head: [0, -8, 4], ...legs([0, 0], [2, 2]) },
  },
  {
    id: "cheer",
    name: "欢呼",
    joints: { leftUpperArm: [0, 0, 55], rightUpperArm: [0, 0, -55], leftLowerArm: [0, 0, 25], rightLowerArm: [0, 0, -25], head: [-12, 0, 0], chest: [-6, 0, 0], ...legs([0, 0], [3, 3]) },
  },
  {
    id: "point",
    name: "指向前方",
    joints: { ...RELAXED_ARMS, rightUpperArm: [0, 88, 4], rightLowerArm: [0, 4, 0], chest: [0, -12, 0], head: [0, 8, 0], ...legs([-6, 4], [4, 2]) },
  },
  {
    id: "hands-on-hips",
    name: "叉腰",
    joints: { ...arms([55, 55], [14, 14], [100, 100], [-30, -30]), ...legs([0, 0], [2, 2], [5, 5]), head: [-4, 0, 0] },
  },
  {
    id: "arms-crossed",
    name: "抱臂",
    joints: { ...arms([72, 72], [-38, -38], [118, 112], [20, 20]), ...legs([0, 0], [2, 2], [3, 3]), head: [-3, -6, 0] },
  },
  {
    id: "think",
    name: "思考",
    joints: {
      ...arms([70, 68], [-18, -46], [100, 140], [15, 70]),
      leftLowerArm: [0, -95, 0],
      rightHand: [0, 0, -30],
      head: [12, -10, 8],
      spine: [6, 0, 0],
      ...legs([0, 0], [2, 8]),
    },
  },
  {
    id: "phone-call",
    name: "打电话",
    // The right hand at the ear: the hand the desks give a prop to.
    joints: {
      ...arms([76, 66], [3, -20], [10, 150], [0, 70]),
      head: [4, 0, -10],
      ...legs([0, 0], [2, 6]),
    },
  },
  {
    id: "bow",
    name: "鞠躬",
    joints: { ...arms([84, 84], [-10, -10], [6, 6]), hips: [18, 0, 0], spine: [20, 0, 0], chest: [12, 0, 0], head: [4, 0, 0], ...legs([-14, -14], [6, 6]) },
  },
  {
    id: "walk",
    name: "迈步",
    joints: { ...arms([74, 74], [22, -22], [15, 15]), ...legs([-26, 22], [8, 30], [0, 0], [6, -10]), spine: [3, 5, 0], chest: [0, -7, 0] },
  },
  {
    id: "run",
    name: "奔跑",
    joints: { ...arms([70, 70], [48, -48], [88, 88]), ...legs([-58, 28], [70, 95], [0, 0], [10, -20]), spine: [14, 8, 0], chest: [0, -10, 0], head: [-10, 0, 0] },
    lift: [0, -0.04, 0],
  },
  {
    id: "sit",
    name: "坐",
    joints: { ...arms([80, 80], [-32, -32], [50, 50]), ...legs([-88, -88], [88, 88]), spine: [-4, 0, 0], head: [4, 0, 0] },
    lift: [0, -0.43, -0.08],
  },
  {
    id: "kneel",
    name: "单膝跪",
    joints: { ...arms([78, 70], [-10, -30], [20, 70]), ...legs([-90, 0], [90, 90], [4, 2], [0, 40]), spine: [6, 0, 0] },
    lift: [0, -0.42, 0],
  },
  {
    id: "crouch",
    name: "蹲下",
    joints: { ...arms([70, 70], [-40, -40], [70, 70]), ...legs([-112, -112], [138, 138], [12, 12], [-20, -20]), spine: [28, 0, 0], chest: [10, 0, 0], head: [-24, 0, 0] },
    lift: [0, -0.5, 0.02],
  },
  {
    id: "lie",
    name: "仰躺",
    joints: { ...arms([20, 20], [0, 0], [10, 10]), hips: [-90, 0, 0], ...legs([0, 0], [4, 4], [6, 6]), head: [-10, 0, 0] },
    lift: [0, -0.82, 0],
  },
  {
    id: "fight",
    name: "格斗架势",
    joints: {
      ...arms([62, 62], [-48, -56], [128, 128], [40, 40]),
      ...legs([-22, 18], [30, 24], [8, 8], [0, -6]),
      spine: [10, -20, 0],
      chest: [0, -10, 0],
      head: [-6, 24, 0],
    },
    lift: [0, -0.06, 0],
  },
  {
    id: "push",
    name: "前推",
    joints: { ...arms([6, 6], [-80, -80], [12, 12]), leftHand: [0, 0, 70], rightHand: [0, 0, -70], ...legs([-30, 25], [14, 6]), spine: [12, 0, 0] },
  },
  {
    id: "hug",
    name: "拥抱",
    joints: { ...arms([20, 20], [-70, -70], [70, 70]), ...legs([0, 0], [6, 6]), spine: [8, 0, 0], head: [6, 16, 8] },
  },
  {
    id: "raise-hand",
    name: "举手",
    joints: { ...RELAXED_ARMS, rightUpperArm: [0, 0, -80], rightLowerArm: [0, 0, -6], head: [-4, 0, 0], ...legs([0, 0], [2, 2]) },
  },
  {
    id: "shrug",
    name: "摊手",
    joints: { ...arms([72, 72], [-6, -6], [88, 88], [-70, -70]), leftShoulder: [0, 0, 12], rightShoulder: [0, 0, -12], head: [0, 0, 10], ...legs([0, 0], [2, 2]) },
  },
];

export function posePreset(id: string): PosePreset | undefined {
  return POSE_PRESETS.find((preset) => preset.id === id);
}

/** How far the hips may be lowered (in metres for a figure of 1.75 m) in a pose that still stands. */
const STANDING_DROP = 0.2;

/** Whether a pose stands on its feet: not seated, kneeling, crouched or lying. */
export const isStandingPose = (pose: { lift?: readonly number[] }): boolean => (pose.lift?.[1] ?? 0) > -STANDING_DROP;

/** A preset as documents keep a pose: joint turns as quaternions, and the lift. */
export function presetPose(preset: PosePreset): SemanticPose {
  const joints: Partial<Record<HumanoidBone, Quat>> = {};
  for (const [joint, turn] of Object.entries(preset.joints) as Array<[HumanoidBone, Turn]>) joints[joint] = turnQuaternion(turn);
  return preset.lift ? { joints, lift: [preset.lift[0], preset.lift[1], preset.lift[2]] } : { joints };
}
