import { AnimationClip, AnimationMixer, Quaternion, QuaternionKeyframeTrack, Vector3, VectorKeyframeTrack } from "three";
import { describe, expect, it } from "vitest";
import type { HumanoidBone } from "../kit-manifest";
import { limbChain, reachWith, type LimbEnd } from "./ik";
import { posePreset, turnQuaternion } from "./pose-presets";
import { retargetClip } from "./retarget";
import { Rig } from "./rig";
import { skeletonFixture, type FixtureOptions } from "./skeleton-fixture";

const OTHER_RIG: FixtureOptions = {
  name: (joint) => `mixamorig:${joint.replace(/^left/, "Left").replace(/^right/, "Right")}`.replace("UpperArm", "Arm").replace("LowerArm", "ForeArm").replace("UpperLeg", "UpLeg").replace("LowerLeg", "Leg").replace("Toes", "ToeBase").replace(/:hips$/, ":Hips").replace(/:spine$/, ":Spine").replace(/:chest$/, ":Spine2").replace(/:neck$/, ":Neck").replace(/:head$/, ":Head"),
  restOrientation: (joint) => new Quaternion().setFromAxisAngle(new Vector3(1, 2, 3).normalize(), joint.length * 0.37),
  aPoseDeg: 30,
  facingDeg: 150,
  armature: { quaternion: new Quaternion().setFromAxisAngle(new Vector3(1, 0, 0), -Math.PI / 2), scale: 0.01 },
};

function rigOf(options: FixtureOptions): Rig {
  const rig = new Rig(skeletonFixture(options).root);
  rig.setPose({ joints: { leftLowerArm: turnQuaternion([0, -30, 0]), rightLowerArm: turnQuaternion([0, 30, 0]), leftLowerLeg: turnQuaternion([20, 0, 0]), rightLowerLeg: turnQuaternion([20, 0, 0]) } });
  rig.root.updateMatrixWorld(true);
  return rig;
}

const world = (rig: Rig, joint: HumanoidBone) => rig.jointPosition(joint);

describe("two-bone reach", () => {
  // Targets relative to the upper joint, in metres (the figure faces +z, its left towards +x).
  const cases: Array<[LimbEnd, [number, number, number]]> = [
    ["leftHand", [0.2, 0.3, 0.25]],
    ["rightHand", [-0.1, -0.45, 0.2]],
    ["leftFoot", [0.05, -0.6, 0.35]],
    ["rightFoot", [0, -0.5, -0.3]],
  ];
  for (const options of [{}, OTHER_RIG]) {
    for (const [end, offset] of cases) {
      it(`brings the ${end} to the point, limbs unstretched, the ${end} still pointing the same way (${options === OTHER_RIG ? "another rig" : "mannequin"})`, () => {
        const rig = rigOf(options);
        const [upper, lower] = limbChain(end);
        const lengths = [world(rig, upper).distanceTo(world(rig, lower)), world(rig, lower).distanceTo(world(rig, end))];
        const tipTurn = rig.bone(end)!.getWorldQuaternion(new Quaternion());
        const target = world(rig, upper).add(rig.figureDirection(new Vector3(...offset)).multiplyScalar(new Vector3(...offset).length()));
        expect(reachWith(rig, end, target)).toBeLessThan(1e-4);
        expect(world(rig, end).distanceTo(target)).toBeLessThan(1e-4);
        expect(world(rig, upper).distanceTo(world(rig, lower))).toBeCloseTo(lengths[0], 5);
        expect(world(rig, lower).distanceTo(world(rig, end))).toBeCloseTo(lengths[1], 5);
        expect(Math.abs(rig.bone(end)!.getWorldQuaternion(new Quaternion()).dot(tipTurn))).toBeGreaterThan(1 - 1e-6);
      });
    }
  }

  it("reaches straight towards a point too far away", () => {
    const rig = rigOf({});
    const shoulder = world(rig, "rightUpperArm");
    const target = shoulder.clone().add(new Vector3(-2, 0.5, 1));
    const left = reachWith(rig, "rightHand", target);
    const armLength = 0.28 + 0.25;
    expect(left).toBeCloseTo(target.distanceTo(shoulder) - armLength, 3);
    const along = target.clone().sub(shoulder).normalize();
    expect(world(rig, "rightHand").sub(shoulder).normalize().dot(along)).toBeGreaterThan(1 - 1e-6);
  });
});

describe("clips on another rig", () => {
  it("moves the other rig's joints where the source clip moves the source's, at and between keys", () => {
    const from = new Rig(skeletonFixture({}).root);
    const to = new Rig(skeletonFixture(OTHER_RIG).root);
    const wave = posePreset("wave")!;
    const sit = posePreset("sit")!;
    const tracks = [];
    for (const joint of ["rightUpperArm", "rightLowerArm", "leftUpperLeg", "leftLowerLeg", "spine"] as HumanoidBone[]) {
      const values = [wave, sit].flatMap((preset) => turnQuaternion(preset.joints[joint] ?? [0, 0, 0]));
      tracks.push(new QuaternionKeyframeTrack(`${from.bone(joint)!.name}.quaternion`, [0, 1], values));
    }
    const hipsAt = (lift: readonly number[]) => from.hipsPositionFor(lift).toArray();
    tracks.push(new VectorKeyframeTrack(`${from.bone("hips")!.name}.position`, [0, 1], [...hipsAt([0, 0, 0]), ...hipsAt(sit.lift!)]));
    const clip = new AnimationClip("wave-to-sit", 1, tracks);
    const moved = retargetClip(clip, from, to);
    expect(moved.tracks).toHaveLength(6);

    const mixers = [new AnimationMixer(from.root), new AnimationMixer(to.root)];
    mixers[0].clipAction(clip).play();
    mixers[1].clipAction(moved).play();
    const inFigure = (rig: Rig, joint: HumanoidBone) => {
      const turn = rig.root.getWorldQuaternion(new Quaternion()).multiply(rig.frame).invert();
      return rig.jointPosition(joint).applyQuaternion(turn).divideScalar(rig.size);
    };
    for (const t of [0, 0.35, 1]) {
      mixers.forEach((mixer) => mixer.setTime(t));
      from.root.updateMatrixWorld(true);
      to.root.updateMatrixWorld(true);
      for (const joint of ["rightHand", "leftFoot", "head", "hips"] as HumanoidBone[]) {
        expect(inFigure(to, joint).distanceTo(inFigure(from, joint)), `${joint} at ${t}`).toBeLessThan(1e-3);
      }
    }
  });
});
