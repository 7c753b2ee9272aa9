// Semantic body tracking: the one table that maps the bone names of the common rig conventions onto our
// humanoid joints, so that poses, gizmos, mount points and clips work on any rig. A rig whose bones do
// not cover the joints a pose needs is refused, naming what it lacks.

import { HUMANOID_BONES, type HumanoidBone } from "../kit-manifest";

/** A joint without its side: the table lists each side's bones once, with a side placeholder. */
type Part = "hips" | "spine" | "chest" | "neck" | "head" | "Shoulder" | "UpperArm" | "LowerArm" | "Hand" | "UpperLeg" | "LowerLeg" | "Foot" | "Toes";

export interface RigConvention {
  id: string;
  /** Shown to the user next to an imported rig. */
  label: string;
  /**
   * Candidate bone names per joint, best first, as the convention writes them. In sided names the
   * placeholders {Left}, {left}, {L} and {l} stand for the side in that spelling (Left/Right, left/right,
   * L/R, l/r).
   */
  bones: Record<Part, readonly string[]>;
}

export const RIG_CONVENTIONS: readonly RigConvention[] = [
  {
    id: "humanoid",
    label: "VRM 人形 / 本库人偶",
    bones: {
      hips: ["hips"],
      spine: ["spine"],
      chest: ["chest", "upperChest"],
      neck: ["neck"],
      head: ["head"],
      Shoulder: ["{left}Shoulder"],
      UpperArm: ["{left}UpperArm"],
      LowerArm: ["{left}LowerArm"],
      Hand: ["{left}Hand"],
      UpperLeg: ["{left}UpperLeg"],
      LowerLeg: ["{left}LowerLeg"],
      Foot: ["{left}Foot"],
      Toes: ["{left}Toes"],
    },
  },
  {
    // Also the plain names without the "mixamorig:" namespace (HumanIK, most motion libraries).
    id: "mixamo",
    label: "Mixamo / HumanIK",
    bones: {
      hips: ["mixamorig:Hips"],
      spine: ["mixamorig:Spine"],
      chest: ["mixamorig:Spine2", "mixamorig:Spine1"],
      neck: ["mixamorig:Neck"],
      head: ["mixamorig:Head"],
      Shoulder: ["mixamorig:{Left}Shoulder"],
      UpperArm: ["mixamorig:{Left}Arm"],
      LowerArm: ["mixamorig:{Left}ForeArm"],
      Hand: ["mixamorig:{Left}Hand"],
      UpperLeg: ["mixamorig:{Left}UpLeg"],
      LowerLeg: ["mixamorig:{Left}Leg"],
      Foot: ["mixamorig:{Left}Foot"],
      Toes: ["mixamorig:{Left}ToeBase"],
    },
  },
  {
    id: "unreal",
    label: "Unreal",
    bones: {
      hips: ["pelvis"],
      spine: ["spine_01"],
      chest: ["spine_03", "spine_02"],
      neck: ["neck_01"],
      head: ["head"],
      Shoulder: ["clavicle_{l}"],
      UpperArm: ["upperarm_{l}"],
      LowerArm: ["lowerarm_{l}"],
      Hand: ["hand_{l}"],
      UpperLeg: ["thigh_{l}"],
      LowerLeg: ["calf_{l}"],
      Foot: ["foot_{l}"],
      Toes: ["ball_{l}"],
    },
  },
  {
    // Blender's human metarig and Rigify's deform bones ("DEF-upper_arm.L"): "spine" is the pelvis there.
    id: "rigify",
    label: "Blender Rigify",
    bones: {
      hips: ["spine"],
      spine: ["spine.001"],
      chest: ["spine.003", "spine.002"],
      neck: ["spine.004"],
      head: ["spine.006", "spine.005"],
      Shoulder: ["shoulder.{L}"],
      UpperArm: ["upper_arm.{L}"],
      LowerArm: ["forearm.{L}"],
      Hand: ["hand.{L}"],
      UpperLeg: ["thigh.{L}"],
      LowerLeg: ["shin.{L}"],
      Foot: ["foot.{L}"],
      Toes: ["toe.{L}"],
    },
  },
  {
    // Hand-made Blender rigs with a side suffix ("Arm.L", "Forearm_R").
    id: "blender",
    label: "Blender（.L / .R）",
    bones: {
      hips: ["Hips", "Pelvis", "Root"],
      spine: ["Spine", "Spine1"],
      chest: ["Chest", "Spine2", "UpperChest"],
      neck: ["Neck"],
      head: ["Head"],
      Shoulder: ["Shoulder.{L}", "Clavicle.{L}"],
      UpperArm: ["UpperArm.{L}", "Arm.{L}", "Upper_Arm.{L}"],
      LowerArm: ["LowerArm.{L}", "ForeArm.{L}", "Lower_Arm.{L}", "Elbow.{L}"],
      Hand: ["Hand.{L}", "Wrist.{L}"],
      UpperLeg: ["UpperLeg.{L}", "Thigh.{L}", "UpLeg.{L}", "Upper_Leg.{L}"],
      LowerLeg: ["LowerLeg.{L}", "Leg.{L}", "Shin.{L}", "Calf.{L}", "Lower_Leg.{L}", "Knee.{L}"],
      Foot: ["Foot.{L}", "Ankle.{L}"],
      Toes: ["Toe.{L}", "Toes.{L}", "ToeBase.{L}"],
    },
  },
  {
    // 3ds Max Biped ("Bip01 L UpperArm", "Bip001 Pelvis").
    id: "biped",
    label: "3ds Max Biped",
    bones: {
      hips: ["Bip01 Pelvis"],
      spine: ["Bip01 Spine"],
      chest: ["Bip01 Spine2", "Bip01 Spine1"],
      neck: ["Bip01 Neck"],
      head: ["Bip01 Head"],
      Shoulder: ["Bip01 {L} Clavicle"],
      UpperArm: ["Bip01 {L} UpperArm"],
      LowerArm: ["Bip01 {L} Forearm"],
      Hand: ["Bip01 {L} Hand"],
      UpperLeg: ["Bip01 {L} Thigh"],
      LowerLeg: ["Bip01 {L} Calf"],
      Foot: ["Bip01 {L} Foot"],
      Toes: ["Bip01 {L} Toe0"],
    },
  },
  {
    id: "vroid",
    label: "VRoid",
    bones: {
      hips: ["J_Bip_C_Hips"],
      spine: ["J_Bip_C_Spine"],
      chest: ["J_Bip_C_Chest", "J_Bip_C_UpperChest"],
      neck: ["J_Bip_C_Neck"],
      head: ["J_Bip_C_Head"],
      Shoulder: ["J_Bip_{L}_Shoulder"],
      UpperArm: ["J_Bip_{L}_UpperArm"],
      LowerArm: ["J_Bip_{L}_LowerArm"],
      Hand: ["J_Bip_{L}_Hand"],
      UpperLeg: ["J_Bip_{L}_UpperLeg"],
      LowerLeg: ["J_Bip_{L}_LowerLeg"],
      Foot: ["J_Bip_{L}_Foot"],
      Toes: ["J_Bip_{L}_ToeBase"],
    },
  },
  {
    id: "character-creator",
    label: "Character Creator",
    bones: {
      hips: ["CC_Base_Hip"],
      spine: ["CC_Base_Waist", "CC_Base_Spine01"],
      chest: ["CC_Base_Spine02", "CC_Base_Spine01"],
      neck: ["CC_Base_NeckTwist01"],
      head: ["CC_Base_Head"],
      Shoulder: ["CC_Base_{L}_Clavicle"],
      UpperArm: ["CC_Base_{L}_Upperarm"],
      LowerArm: ["CC_Base_{L}_Forearm"],
      Hand: ["CC_Base_{L}_Hand"],
      UpperLeg: ["CC_Base_{L}_Thigh"],
      LowerLeg: ["CC_Base_{L}_Calf"],
      Foot: ["CC_Base_{L}_Foot"],
      Toes: ["CC_Base_{L}_ToeBase"],
    },
  },
  {
    id: "daz",
    label: "DAZ Genesis",
    bones: {
      hips: ["hip"],
      spine: ["abdomenLower", "abdomen"],
      chest: ["chestUpper", "chest", "chestLower", "abdomen2"],
      neck: ["neckLower", "neck"],
      head: ["head"],
      Shoulder: ["{l}Collar"],
      UpperArm: ["{l}ShldrBend", "{l}Shldr"],
      LowerArm: ["{l}ForearmBend", "{l}ForeArm"],
      Hand: ["{l}Hand"],
      UpperLeg: ["{l}ThighBend", "{l}Thigh"],
      LowerLeg: ["{l}Shin"],
      Foot: ["{l}Foot"],
      Toes: ["{l}Toe"],
    },
  },
  {
    // MikuMikuDance models converted to FBX or glTF keep their Japanese bone names.
    id: "mmd",
    label: "MMD",
    bones: {
      hips: ["下半身"],
      spine: ["上半身"],
      chest: ["上半身2"],
      neck: ["首"],
      head: ["頭"],
      Shoulder: ["{左}肩"],
      UpperArm: ["{左}腕"],
      LowerArm: ["{左}ひじ"],
      Hand: ["{左}手首"],
      UpperLeg: ["{左}足"],
      LowerLeg: ["{左}ひざ"],
      Foot: ["{左}足首"],
      Toes: ["{左}つま先"],
    },
  },
];

/** The joints a pose needs: a rig without any of them is refused. The others are used when present. */
export const REQUIRED_JOINTS: readonly HumanoidBone[] = [
  "hips",
  "spine",
  "head",
  "leftUpperArm",
  "leftLowerArm",
  "leftHand",
  "rightUpperArm",
  "rightLowerArm",
  "rightHand",
  "leftUpperLeg",
  "leftLowerLeg",
  "leftFoot",
  "rightUpperLeg",
  "rightLowerLeg",
  "rightFoot",
];

export const JOINT_LABELS: Record<HumanoidBone, string> = {
  hips: "胯部",
  spine: "腰椎",
  chest: "胸部",
  neck: "颈部",
  head: "头部",
  leftShoulder: "左肩",
  leftUpperArm: "左上臂",
  leftLowerArm: "左前臂",
  leftHand: "左手",
  rightShoulder: "右肩",
  rightUpperArm: "右上臂",
  rightLowerArm: "右前臂",
  rightHand: "右手",
  leftUpperLeg: "左大腿",
  leftLowerLeg: "左小腿",
  leftFoot: "左脚",
  leftToes: "左脚趾",
  rightUpperLeg: "右大腿",
  rightLowerLeg: "右小腿",
  rightFoot: "右脚",
  rightToes: "右脚趾",
};

const SIDE_SPELLINGS: Record<string, [string, string]> = {
  "{Left}": ["Left", "Right"],
  "{left}": ["left", "right"],
  "{L}": ["L", "R"],
  "{l}": ["l", "r"],
  "{左}": ["左", "右"],
};

/**
 * A bone name reduced to what tells bones apart across tools: no namespace ("mixamorig:", a file's
 * "Armature|"), no "mixamorig" left in front by a loader that dropped the colon, no Biped "Bip01"/"Bip001"
 * or Rigify "DEF-"/"ORG-" prefix, lower case, and no separators (loaders turn "Arm.L" into "ArmL" and
 * spaces into "_").
 */
export function normalizeBoneName(name: string): string {
  let n = name.normalize("NFKC").trim();
  n = n.slice(Math.max(n.lastIndexOf(":"), n.lastIndexOf("|")) + 1).toLowerCase();
  n = n.replace(/^mixamorig\d*/, "").replace(/^bip\d+[\s_]*/, "").replace(/^(def|org)[-_.]/, "");
  return n.replace(/[\s_.\-]/g, "");
}

function candidatesOf(convention: RigConvention, joint: HumanoidBone): string[] {
  const side = joint.startsWith("left") ? 0 : joint.startsWith("right") ? 1 : null;
  if (side === null) return [...convention.bones[joint as Part]];
  return convention.bones[joint.replace(/^(left|right)/, "") as Part].map((name) => {
    let sided = name;
    for (const [placeholder, spellings] of Object.entries(SIDE_SPELLINGS)) sided = sided.replace(placeholder, spellings[side]);
    return sided;
  });
}

export interface BoneMapping {
  convention: RigConvention;
  /** The rig's own bone name for each joint it has. */
  joints: Partial<Record<HumanoidBone, string>>;
  /** Required joints the rig lacks (empty when it can be posed). */
  missing: HumanoidBone[];
}

function mapWith(convention: RigConvention, byNormal: Map<string, string>): BoneMapping {
  const joints: Partial<Record<HumanoidBone, string>> = {};
  const used = new Set<string>();
  for (const joint of HUMANOID_BONES) {
    for (const candidate of candidatesOf(convention, joint)) {
      const bone = byNormal.get(normalizeBoneName(candidate));
      if (bone !== undefined && !used.has(bone)) {
        joints[joint] = bone;
        used.add(bone);
        break;
      }
    }
  }
  return { convention, joints, missing: REQUIRED_JOINTS.filter((joint) => joints[joint] === undefined) };
}

/** Maps a rig's bone names onto our joints by the convention that covers the most of them. */
export function mapBoneNames(names: Iterable<string>): BoneMapping {
  const byNormal = new Map<string, string>();
  for (const name of names) {
    const key = normalizeBoneName(name);
    // The first bone of a name wins, as in the rig's own order (parents first).
    if (key && !byNormal.has(key)) byNormal.set(key, name);
  }
  let best: BoneMapping | null = null;
  let bestCount = -Infinity;
  for (const convention of RIG_CONVENTIONS) {
    const mapping = mapWith(convention, byNormal);
    const count = Object.keys(mapping.joints).length - mapping.missing.length * HUMANOID_BONES.length;
    if (count > bestCount) {
      best = mapping;
      bestCount = count;
    }
  }
  return best!;
}

/** The message a rig that cannot be posed is refused with. */
export function missingJointsMessage(missing: readonly HumanoidBone[]): string {
  return `这个模型的骨骼无法识别为人形角色：缺少 ${missing.map((joint) => `${JOINT_LABELS[joint]}（${joint}）`).join("、")}`;
}
