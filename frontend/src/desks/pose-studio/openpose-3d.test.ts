import { Group, PerspectiveCamera } from "three";
import { describe, expect, it } from "vitest";
import { Rig, posePreset, presetPose, applyView } from "../stage";
import { skeletonFixture } from "../stage/rig/skeleton-fixture";
import { PICTURE_VIEW, readEditorState } from "./editor-state";
import { fitFigure, pictureCamera, projectFigure } from "./openpose-3d";
import { KEYPOINT_NAMES, openPoseJson, peopleFromOpenPose, type Person } from "./skeleton";

const SIZE = { width: 512, height: 768 };

function camera(): PerspectiveCamera {
  const view = new PerspectiveCamera();
  applyView(view, PICTURE_VIEW);
  return pictureCamera(view, SIZE.width, SIZE.height);
}

/** A figure (the mannequin's proportions) in a holder on the stage. */
function figure(): { rig: Rig; holder: Group } {
  const { root } = skeletonFixture();
  const holder = new Group();
  holder.add(root);
  return { rig: new Rig(root), holder };
}

function posed(preset: string, x: number, yawDeg: number): Person {
  const { rig, holder } = figure();
  holder.position.set(x, 0, 0);
  holder.rotation.y = (yawDeg * Math.PI) / 180;
  holder.updateMatrixWorld(true);
  rig.setPose(presetPose(posePreset(preset)!));
  return projectFigure(rig, camera());
}

const at = (person: Person, name: (typeof KEYPOINT_NAMES)[number]) => person.keypoints[KEYPOINT_NAMES.indexOf(name)]!;

describe("a figure's OpenPose points", () => {
  it("come in OpenPose's order, the figure's right on the picture's left when it faces the camera", () => {
    const person = posed("stand", 0, 0);
    expect(person.keypoints).toHaveLength(18);
    expect(person.keypoints.every((p) => p !== null && p[0] > 0 && p[0] < 1 && p[1] > 0 && p[1] < 1)).toBe(true);
    for (const [right, left] of [["rightShoulder", "leftShoulder"], ["rightHip", "leftHip"], ["rightEye", "leftEye"], ["rightEar", "leftEar"], ["rightWrist", "leftWrist"]] as const) {
      expect(at(person, right)[0], right).toBeLessThan(at(person, "neck")[0]);
      expect(at(person, left)[0], left).toBeGreaterThan(at(person, "neck")[0]);
    }
    // Top to bottom: eyes, nose, neck, hips, knees, ankles; hanging wrists below the shoulders.
    const heights = ["leftEye", "nose", "neck", "leftHip", "leftKnee", "leftAnkle"].map((name) => at(person, name as (typeof KEYPOINT_NAMES)[number])[1]);
    expect([...heights].sort((a, b) => a - b)).toEqual(heights);
    expect(at(person, "rightWrist")[1]).toBeGreaterThan(at(person, "rightShoulder")[1]);
  });

  it("swap sides on the picture when the figure turns its back", () => {
    const person = posed("stand", 0, 180);
    expect(at(person, "rightShoulder")[0]).toBeGreaterThan(at(person, "leftShoulder")[0]);
  });
});

describe("OpenPose points fitted onto a figure", () => {
  const cases: Array<[string, number, number]> = [
    ["stand", 0, 0],
    ["wave", 0.3, 30],
    ["point", -0.4, -50],
    ["walk", 0, 15],
    ["fight", 0.2, -20],
    ["kneel", 0, 40],
    ["arms-crossed", -0.3, 160],
  ];
  it.each(cases)("give back the same points after an OpenPose file's round trip (%s, turned %s m, %s°)", (preset, x, yaw) => {
    const original = posed(preset, x, yaw);
    const [read] = peopleFromOpenPose(openPoseJson([original], SIZE.width, SIZE.height), SIZE);
    const { rig, holder } = figure();
    fitFigure(rig, holder, read, camera());
    const back = projectFigure(rig, camera());
    const worst = Math.max(...back.keypoints.map((p, i) => Math.hypot((p![0] - original.keypoints[i]![0]) * SIZE.width, (p![1] - original.keypoints[i]![1]) * SIZE.height)));
    // Within a hundredth of the picture's width.
    expect(worst).toBeLessThan(SIZE.width / 100);
  });

  it("fits a person the flat editor saved", () => {
    const saved = {
      format: "tarnis-pose-editor",
      version: 1,
      width: 512,
      height: 768,
      people: [
        {
          keypoints: [
            [0.5, 0.15], [0.5, 0.25], [0.42, 0.25], [0.39, 0.4], [0.38, 0.53], [0.58, 0.25], [0.61, 0.4], [0.62, 0.53],
            [0.45, 0.53], [0.445, 0.7], [0.44, 0.87], [0.55, 0.53], [0.555, 0.7], [0.56, 0.87],
            [0.48, 0.135], [0.52, 0.135], [0.46, 0.145], [0.54, 0.145],
          ],
        },
      ],
    };
    const read = readEditorState(saved);
    expect(read?.kind).toBe("points");
    if (read?.kind !== "points") return;
    const { rig, holder } = figure();
    fitFigure(rig, holder, read.people[0], camera());
    const back = projectFigure(rig, camera());
    const miss = back.keypoints.map((p, i) => Math.hypot((p![0] - read.people[0].keypoints[i]![0]) * 512, (p![1] - read.people[0].keypoints[i]![1]) * 768));
    // The body lands on its points; a drawn face has other proportions than the mannequin's head.
    expect(Math.max(...miss.slice(0, 14))).toBeLessThan(512 / 100);
    expect(Math.max(...miss.slice(14))).toBeLessThan(768 * 0.06);
  });
});
