// What our generated model kit holds and where it lives among the embedded files: the manifest's shape,
// the categories, and the mannequins' humanoid bone names. Shared by the generator and the pages.

export type KitVec3 = [number, number, number];

export const KIT_CATEGORIES = [
  "tables",
  "chairs",
  "sofas",
  "beds",
  "shelves",
  "doors",
  "windows",
  "walls",
  "stairs",
  "lamps",
  "vehicles",
  "trees",
  "props",
  "mannequins",
] as const;
export type KitCategory = (typeof KIT_CATEGORIES)[number];

export const KIT_CATEGORY_NAMES: Record<KitCategory, string> = {
  tables: "桌子",
  chairs: "椅子",
  sofas: "沙发",
  beds: "床",
  shelves: "柜架",
  doors: "门",
  windows: "窗",
  walls: "墙",
  stairs: "楼梯",
  lamps: "灯",
  vehicles: "车辆",
  trees: "树木",
  props: "手持道具",
  mannequins: "人偶",
};

/**
 * The mannequins' bones, named by the body part they move (the humanoid names most rig conventions map
 * onto one to one). Parents come before their children; the rest pose is a T-pose with every bone
 * unrotated, the figure facing +z with its left side towards +x.
 */
export const HUMANOID_BONES = [
  "hips",
  "spine",
  "chest",
  "neck",
  "head",
  "leftShoulder",
  "leftUpperArm",
  "leftLowerArm",
  "leftHand",
  "rightShoulder",
  "rightUpperArm",
  "rightLowerArm",
  "rightHand",
  "leftUpperLeg",
  "leftLowerLeg",
  "leftFoot",
  "leftToes",
  "rightUpperLeg",
  "rightLowerLeg",
  "rightFoot",
  "rightToes",
] as const;
export type HumanoidBone = (typeof HUMANOID_BONES)[number];

/** Each bone's parent in the mannequins' skeleton (the hips have none). */
export const HUMANOID_PARENT: Record<HumanoidBone, HumanoidBone | null> = {
  hips: null,
  spine: "hips",
  chest: "spine",
  neck: "chest",
  head: "neck",
  leftShoulder: "chest",
  leftUpperArm: "leftShoulder",
  leftLowerArm: "leftUpperArm",
  leftHand: "leftLowerArm",
  rightShoulder: "chest",
  rightUpperArm: "rightShoulder",
  rightLowerArm: "rightUpperArm",
  rightHand: "rightLowerArm",
  leftUpperLeg: "hips",
  leftLowerLeg: "leftUpperLeg",
  leftFoot: "leftLowerLeg",
  leftToes: "leftFoot",
  rightUpperLeg: "hips",
  rightLowerLeg: "rightUpperLeg",
  rightFoot: "rightLowerLeg",
  rightToes: "rightFoot",
};

export const MANNEQUIN_CLIPS = ["idle", "walk", "run", "sit"] as const;
export type MannequinClip = (typeof MANNEQUIN_CLIPS)[number];

export interface KitModel {
  id: string;
  category: KitCategory;
  name: string;
  /** Relative to the kit's folder. */
  file: string;
  /** Metres, in the model's own frame (y up, standing on y = 0, its front towards +z). */
  bounds: { min: KitVec3; max: KitVec3 };
  /** How many shaped parts (meshes) it is built of. */
  parts: number;
  /** Mannequins: their bones and clips. */
  bones?: readonly string[];
  clips?: readonly string[];
}

export interface KitManifest {
  version: 1;
  models: KitModel[];
  /** The sky environments (HDR), by sky name, relative to the kit's folder. */
  skies: Record<string, string>;
}

/** The kit's folder among the embedded files, and its manifest. */
export const KIT_FOLDER = "kit";
export const KIT_MANIFEST = "manifest.json";
