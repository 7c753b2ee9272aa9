import { Euler, Quaternion, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { HUMANOID_BONES, type HumanoidBone } from "../kit-manifest";
import { POSE_PRESETS, turnQuaternion } from "./pose-presets";
import { Rig, RigError, type SemanticPose } from "./rig";
import { skeletonFixture, type FixtureOptions } from "./skeleton-fixture";

const MIXAMO: Partial<Record<HumanoidBone, string>> = {
  hips: "Hips", spine: "Spine", chest: "Spine2", neck: "Neck", head: "Head",
  leftShoulder: "LeftShoulder", leftUpperArm: "LeftArm", leftLowerArm: "LeftForeArm", leftHand: "LeftHand",
  leftUpperLeg: "LeftUpLeg", leftLowerLeg: "LeftLeg", leftFoot: "LeftFoot", leftToes: "LeftToeBase",
};
const mixamoName = (joint: HumanoidBone) => `mixamorig:${MIXAMO[joint] ?? MIXAMO[joint.replace("right", "left") as HumanoidBone]!.replace("Left", "Right")}`;
const unrealName = (joint: HumanoidBone): string | null =>
  ({ hips: "pelvis", spine: "spine_01", chest: "spine_03", neck: "neck_01", head: "head" })[joint as string] ??
  (joint.endsWith("Toes") ? null : `${{ Shoulder: "clavicle", UpperArm: "upperarm", LowerArm: "lowerarm", Hand: "hand", UpperLeg: "thigh", LowerLeg: "calf", Foot: "foot" }[joint.replace(/^(left|right)/, "")]}_${joint.startsWith("left") ? "l" : "r"}`);

/** Bone axes that have nothing to do with the figure's, different for every bone. */
const scrambled = (seed: number) => (joint: HumanoidBone) => {
  const i = HUMANOID_BONES.indexOf(joint) + seed;
  return new Quaternion().setFromEuler(new Euler(i * 0.7, i * 1.3 + 0.2, i * 0.4 - 1));
};

const RIGS: Array<{ name: string; options: FixtureOptions }> = [
  { name: "our mannequin", options: {} },
  {
    name: "a Mixamo rig in centimetres, facing away, in an A-pose, under a turned armature",
    options: {
      name: mixamoName,
      restOrientation: scrambled(3),
      aPoseDeg: 40,
      facingDeg: 180,
      armature: { quaternion: new Quaternion().setFromAxisAngle(new Vector3(1, 0, 0), Math.PI / 2), scale: 0.01 },
    },
  },
  { name: "an Unreal rig facing sideways, without toes", options: { name: unrealName, restOrientation: scrambled(11), facingDeg: 90, aPoseDeg: 15 } },
];

/** A point of the world in the figure's own axes (x its left, y up, z forwards), per metre of figure. */
function inFigure(rig: Rig, point: Vector3): Vector3 {
  const turn = rig.root.getWorldQuaternion(new Quaternion()).multiply(rig.frame).invert();
  return point.clone().sub(rig.root.getWorldPosition(new Vector3())).applyQuaternion(turn).divideScalar(rig.size);
}

function posedJoints(options: FixtureOptions, pose: SemanticPose): Map<HumanoidBone, Vector3> {
  const { root } = skeletonFixture(options);
  const rig = new Rig(root);
  rig.setPose(pose);
  root.updateMatrixWorld(true);
  return new Map(rig.jointNames.map((joint) => [joint, inFigure(rig, rig.jointPosition(joint))]));
}

const semantic = (preset: (typeof POSE_PRESETS)[number]): SemanticPose => ({
  joints: Object.fromEntries(Object.entries(preset.joints).map(([joint, turn]) => [joint, turnQuaternion(turn)])),
  lift: preset.lift ? [...preset.lift] : undefined,
});

describe("a pose on any rig", () => {
  const checked = POSE_PRESETS.filter((preset) => ["t-pose", "wave", "sit", "kneel", "lie", "fight"].includes(preset.id));
  for (const { name, options } of RIGS.slice(1)) {
    it(`puts every joint of ${name} where the mannequin's goes`, () => {
      for (const preset of checked) {
        const expected = posedJoints({}, semantic(preset));
        const got = posedJoints(options, semantic(preset));
        for (const [joint, at] of got) {
          expect(at.distanceTo(expected.get(joint)!), `${preset.id}: ${joint}`).toBeLessThan(1e-4);
        }
      }
    });
  }

  it("reads back the pose it was given", () => {
    const { root } = skeletonFixture(RIGS[1].options);
    const rig = new Rig(root);
    for (const preset of POSE_PRESETS) {
      const pose = semantic(preset);
      rig.setPose(pose);
      const read = rig.readPose();
      for (const joint of HUMANOID_BONES) {
        const want = new Quaternion().fromArray(pose.joints[joint] ?? [0, 0, 0, 1]);
        const got = new Quaternion().fromArray(read.joints[joint] ?? [0, 0, 0, 1]).normalize();
        expect(Math.abs(want.dot(got)), `${preset.id}: ${joint}`).toBeGreaterThan(1 - 1e-6);
      }
      for (let i = 0; i < 3; i++) expect(read.lift?.[i] ?? 0).toBeCloseTo(pose.lift?.[i] ?? 0, 3);
    }
  });

  it("holds a mounted prop alike on every rig, following the hand", () => {
    const wave = semantic(POSE_PRESETS.find((preset) => preset.id === "wave")!);
    const held = RIGS.map(({ options }) => {
      const { root } = skeletonFixture(options);
      const rig = new Rig(root);
      const mount = rig.mount("rightHand");
      rig.setPose({ joints: {} });
      const atRest = () => {
        root.updateMatrixWorld(true);
        return inFigure(rig, mount.getWorldPosition(new Vector3()));
      };
      const rest = atRest();
      rig.setPose(wave);
      const posed = atRest();
      const turn = rig.root.getWorldQuaternion(new Quaternion()).multiply(rig.frame).invert().multiply(mount.getWorldQuaternion(new Quaternion()));
      return { rest, posed, turn, scale: mount.getWorldScale(new Vector3()).x };
    });
    for (const { rest, posed, turn, scale } of held) {
      expect(rest.distanceTo(held[0].rest)).toBeLessThan(1e-4);
      expect(posed.distanceTo(held[0].posed)).toBeLessThan(1e-4);
      expect(Math.abs(turn.dot(held[0].turn))).toBeGreaterThan(1 - 1e-6);
      expect(scale).toBeCloseTo(1, 6);
    }
    // The waving hand is up by the head.
    expect(held[0].posed.y).toBeGreaterThan(1.5);
  });

  it("refuses a rig that lacks joints, naming them", () => {
    const { root } = skeletonFixture({ name: (joint) => (joint.includes("Arm") || joint.endsWith("Hand") ? null : joint) });
    expect(() => new Rig(root)).toThrow(RigError);
    expect(() => new Rig(root)).toThrow(/缺少 左上臂（leftUpperArm）、左前臂（leftLowerArm）、左手（leftHand）、右上臂/);
  });
});
