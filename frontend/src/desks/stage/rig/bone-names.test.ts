import { PropertyBinding } from "three";
import { describe, expect, it } from "vitest";
import type { HumanoidBone } from "../kit-manifest";
import { REQUIRED_JOINTS, mapBoneNames, missingJointsMessage } from "./bone-names";

type Centre = [hips: string, spine: string, chest: string, neck: string, head: string];
type LeftSide = [shoulder: string, upperArm: string, lowerArm: string, hand: string, upperLeg: string, lowerLeg: string, foot: string, toes: string];

// Each convention's bones as its tools name them: the centre, the left side, and how its right side is
// spelled. Extra bones (fingers, twist bones, a second spine bone) must not disturb the mapping.
const CONVENTIONS: Array<{ convention: string; centre: Centre; left: LeftSide; right: (name: string) => string; extra: string[] }> = [
  {
    convention: "mixamo",
    centre: ["mixamorig:Hips", "mixamorig:Spine", "mixamorig:Spine2", "mixamorig:Neck", "mixamorig:Head"],
    left: ["mixamorig:LeftShoulder", "mixamorig:LeftArm", "mixamorig:LeftForeArm", "mixamorig:LeftHand", "mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot", "mixamorig:LeftToeBase"],
    right: (n) => n.replace("Left", "Right"),
    extra: ["mixamorig:Spine1", "mixamorig:LeftHandIndex1", "mixamorig:HeadTop_End"],
  },
  {
    convention: "mixamo",
    centre: ["Hips", "Spine", "Spine2", "Neck", "Head"],
    left: ["LeftShoulder", "LeftArm", "LeftForeArm", "LeftHand", "LeftUpLeg", "LeftLeg", "LeftFoot", "LeftToeBase"],
    right: (n) => n.replace("Left", "Right"),
    extra: ["Spine1"],
  },
  {
    convention: "humanoid",
    centre: ["hips", "spine", "chest", "neck", "head"],
    left: ["leftShoulder", "leftUpperArm", "leftLowerArm", "leftHand", "leftUpperLeg", "leftLowerLeg", "leftFoot", "leftToes"],
    right: (n) => n.replace("left", "right"),
    extra: ["upperChest", "leftThumbProximal"],
  },
  {
    convention: "unreal",
    centre: ["pelvis", "spine_01", "spine_03", "neck_01", "head"],
    left: ["clavicle_l", "upperarm_l", "lowerarm_l", "hand_l", "thigh_l", "calf_l", "foot_l", "ball_l"],
    right: (n) => n.replace(/_l$/, "_r"),
    extra: ["spine_02", "upperarm_twist_01_l", "root", "ik_hand_root"],
  },
  {
    convention: "blender",
    centre: ["Hips", "Spine", "Chest", "Neck", "Head"],
    left: ["Shoulder.L", "Arm.L", "ForeArm.L", "Hand.L", "Thigh.L", "Leg.L", "Foot.L", "Toe.L"],
    right: (n) => n.replace(/\.L$/, ".R"),
    extra: ["Index1.L"],
  },
  {
    convention: "rigify",
    centre: ["DEF-spine", "DEF-spine.001", "DEF-spine.003", "DEF-spine.004", "DEF-spine.006"],
    left: ["DEF-shoulder.L", "DEF-upper_arm.L", "DEF-forearm.L", "DEF-hand.L", "DEF-thigh.L", "DEF-shin.L", "DEF-foot.L", "DEF-toe.L"],
    right: (n) => n.replace(/\.L$/, ".R"),
    extra: ["DEF-spine.002", "DEF-upper_arm.L.001", "DEF-forearm.L.001"],
  },
  {
    convention: "biped",
    centre: ["Bip01 Pelvis", "Bip01 Spine", "Bip01 Spine2", "Bip01 Neck", "Bip01 Head"],
    left: ["Bip01 L Clavicle", "Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand", "Bip01 L Thigh", "Bip01 L Calf", "Bip01 L Foot", "Bip01 L Toe0"],
    right: (n) => n.replace(" L ", " R "),
    extra: ["Bip01", "Bip01 Spine1", "Bip01 L Finger0"],
  },
  {
    convention: "biped",
    centre: ["Bip001 Pelvis", "Bip001 Spine", "Bip001 Spine1", "Bip001 Neck", "Bip001 Head"],
    left: ["Bip001 L Clavicle", "Bip001 L UpperArm", "Bip001 L Forearm", "Bip001 L Hand", "Bip001 L Thigh", "Bip001 L Calf", "Bip001 L Foot", "Bip001 L Toe0"],
    right: (n) => n.replace(" L ", " R "),
    extra: ["Bip001"],
  },
  {
    convention: "vroid",
    centre: ["J_Bip_C_Hips", "J_Bip_C_Spine", "J_Bip_C_Chest", "J_Bip_C_Neck", "J_Bip_C_Head"],
    left: ["J_Bip_L_Shoulder", "J_Bip_L_UpperArm", "J_Bip_L_LowerArm", "J_Bip_L_Hand", "J_Bip_L_UpperLeg", "J_Bip_L_LowerLeg", "J_Bip_L_Foot", "J_Bip_L_ToeBase"],
    right: (n) => n.replace("_L_", "_R_"),
    extra: ["J_Bip_C_UpperChest", "J_Sec_Hair1_01"],
  },
  {
    convention: "daz",
    centre: ["hip", "abdomenLower", "chestUpper", "neckLower", "head"],
    left: ["lCollar", "lShldrBend", "lForearmBend", "lHand", "lThighBend", "lShin", "lFoot", "lToe"],
    right: (n) => n.replace(/^l/, "r"),
    extra: ["pelvis", "lShldrTwist", "chestLower"],
  },
  {
    convention: "mmd",
    centre: ["下半身", "上半身", "上半身2", "首", "頭"],
    left: ["左肩", "左腕", "左ひじ", "左手首", "左足", "左ひざ", "左足首", "左つま先"],
    right: (n) => n.replace("左", "右"),
    extra: ["センター", "左腕捩"],
  },
];

const CENTRE_JOINTS: HumanoidBone[] = ["hips", "spine", "chest", "neck", "head"];
const SIDE_PARTS = ["Shoulder", "UpperArm", "LowerArm", "Hand", "UpperLeg", "LowerLeg", "Foot", "Toes"];

describe("bone-name table", () => {
  for (const { convention, centre, left, right, extra } of CONVENTIONS) {
    const expected: Partial<Record<HumanoidBone, string>> = {};
    centre.forEach((name, i) => (expected[CENTRE_JOINTS[i]] = name));
    left.forEach((name, i) => {
      expected[`left${SIDE_PARTS[i]}` as HumanoidBone] = name;
      expected[`right${SIDE_PARTS[i]}` as HumanoidBone] = right(name);
    });
    const names = [...extra, ...Object.values(expected)];

    it(`maps every joint of a ${convention} rig (${left[1]})`, () => {
      const mapping = mapBoneNames(names);
      expect(mapping.convention.id).toBe(convention);
      expect(mapping.missing).toEqual([]);
      expect(mapping.joints).toEqual(expected);
    });

    it(`maps a ${convention} rig whose names a loader sanitized (${PropertyBinding.sanitizeNodeName(left[1])})`, () => {
      const sanitized = names.map((name) => PropertyBinding.sanitizeNodeName(name));
      const mapping = mapBoneNames(sanitized);
      expect(mapping.missing).toEqual([]);
      expect(Object.keys(mapping.joints).sort()).toEqual(Object.keys(expected).sort());
      expect(mapping.joints.leftUpperArm).toBe(PropertyBinding.sanitizeNodeName(left[1]));
    });
  }

  it("keeps to one convention, so a shared name means that convention's joint", () => {
    // "spine" is the pelvis in Blender's metarig and the lower back elsewhere.
    const rigify = mapBoneNames(["spine", "spine.001", "spine.003", "spine.006", "upper_arm.L", "forearm.L", "hand.L", "upper_arm.R", "forearm.R", "hand.R", "thigh.L", "shin.L", "foot.L", "thigh.R", "shin.R", "foot.R"]);
    expect(rigify.joints.hips).toBe("spine");
    expect(rigify.joints.spine).toBe("spine.001");
  });

  it("refuses a rig without arms and legs, naming what it lacks", () => {
    const mapping = mapBoneNames(["Root", "Hips", "Spine", "Head", "Tail1", "Tail2", "LeftWing", "RightWing"]);
    expect(mapping.missing).toEqual(REQUIRED_JOINTS.filter((joint) => !["hips", "spine", "head"].includes(joint)));
    expect(missingJointsMessage(mapping.missing)).toBe(
      "这个模型的骨骼无法识别为人形角色：缺少 左上臂（leftUpperArm）、左前臂（leftLowerArm）、左手（leftHand）、右上臂（rightUpperArm）、右前臂（rightLowerArm）、右手（rightHand）、左大腿（leftUpperLeg）、左小腿（leftLowerLeg）、左脚（leftFoot）、右大腿（rightUpperLeg）、右小腿（rightLowerLeg）、右脚（rightFoot）",
    );
  });

  it("needs only the required joints; shoulders, chest, neck and toes are used when there", () => {
    const mapping = mapBoneNames(REQUIRED_JOINTS);
    expect(mapping.missing).toEqual([]);
    expect(Object.keys(mapping.joints).sort()).toEqual([...REQUIRED_JOINTS].sort());
  });
});
