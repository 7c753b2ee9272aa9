import { describe, expect, it } from "vitest";
import { presetPose, posePreset } from "../stage";
import { PICTURE_VIEW, newStudioState, readEditorState, type StudioState } from "./editor-state";

describe("the studio's saved state", () => {
  it("reads back its own figures, and mends what it can", () => {
    const state: StudioState = { ...newStudioState(), people: [{ figure: "mannequin-slim", position: [0.5, 0, -1], yaw: 30, pose: presetPose(posePreset("sit")!) }] };
    const read = readEditorState(JSON.parse(JSON.stringify(state)));
    expect(read?.kind).toBe("figures");
    if (read?.kind !== "figures") return;
    expect(read.state.people[0].pose.lift).toEqual(state.people[0].pose.lift);
    expect(Object.keys(read.state.people[0].pose.joints).sort()).toEqual(Object.keys(state.people[0].pose.joints).sort());

    const damaged = readEditorState({
      format: "tarnis-pose-editor",
      version: 2,
      width: 99999,
      camera: { position: [0, 1], target: [0, 0, 0] },
      people: [{ figure: "robot", position: [1, 0, 2], pose: { joints: { leftHand: [0, 0, 0, 2], tail: [0, 0, 0, 1], head: [0, 0, 0, 0] } } }, { position: "here" }],
    });
    expect(damaged).toEqual({
      kind: "figures",
      state: { format: "tarnis-pose-editor", version: 2, width: 4096, height: 768, camera: PICTURE_VIEW, people: [{ figure: "mannequin-tall", position: [1, 0, 2], yaw: 0, pose: { joints: { leftHand: [0, 0, 0, 1] } } }] },
    });
  });

  it.each([null, "pose", { people: [] }, { format: "tarnis-pose-editor", version: 2, people: "none" }])("starts afresh from %j", (value) => {
    expect(readEditorState(value)).toBeNull();
  });

  it("hands a state of the flat editor back as points to fit", () => {
    const flat = { format: "tarnis-pose-editor", version: 1, width: 768, height: 512, people: [{ keypoints: [[0.5, 0.2]] }] };
    const read = readEditorState(flat);
    expect(read).toMatchObject({ kind: "points", width: 768, height: 512 });
    expect(read?.kind === "points" && read.people[0].keypoints[0]).toEqual([0.5, 0.2]);
  });
});
