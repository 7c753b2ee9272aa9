import { describe, expect, it } from "vitest";
import { KEYPOINT_COUNT, openPoseJson, parseEditorState, peopleFromOpenPose, type EditorState } from "./skeleton";

const size = { width: 512, height: 768 };

// An OpenPose person: every point at (x, y) with confidence 1, the nose at `nose` with confidence `c`.
function openPosePerson(x: number, y: number, nose: [number, number, number]) {
  return { pose_keypoints_2d: [...nose, ...Array.from({ length: KEYPOINT_COUNT - 1 }, () => [x, y, 1]).flat()] };
}

describe("OpenPose import", () => {
  it("scales pixel points by the file's canvas, leaves unseen points out and keeps every usable person", () => {
    const file = { canvas_width: 1000, canvas_height: 500, people: [openPosePerson(250, 100, [0, 0, 0]), { pose_keypoints_2d: [1, 2] }, openPosePerson(500, 250, [750, 125, 0.9])] };
    const people = peopleFromOpenPose(JSON.stringify(file), size);
    expect(people).toHaveLength(2);
    expect(people[0].keypoints[0]).toBeNull();
    expect(people[0].keypoints[1]).toEqual([0.25, 0.2]);
    expect(people[1].keypoints[0]).toEqual([0.75, 0.25]);
  });

  it("reads points already within 0 … 1 as fractions, and pixel points without a canvas by the picture", () => {
    expect(peopleFromOpenPose(JSON.stringify({ people: [openPosePerson(0.5, 0.25, [0.5, 0.1, 1])] }), size)[0].keypoints[1]).toEqual([0.5, 0.25]);
    expect(peopleFromOpenPose(JSON.stringify([{ people: [openPosePerson(256, 384, [256, 100, 1])] }]), size)[0].keypoints[1]).toEqual([0.5, 0.5]);
  });

  it.each([
    ["not JSON", "{people", "不是有效的 JSON"],
    ["no people list", JSON.stringify({ animals: [] }), "没有找到 people 列表"],
    ["no usable person", JSON.stringify({ people: [{ pose_keypoints_2d: ["a"] }] }), "文件里没有可用的人物姿势"],
  ])("refuses %s", (_name, text, message) => {
    expect(() => peopleFromOpenPose(text, size)).toThrow(message);
  });
});

describe("saved editor state", () => {
  it("round-trips, and mends what it can of a damaged one", () => {
    const state: EditorState = { format: "tarnis-pose-editor", version: 1, width: 512, height: 768, people: [{ keypoints: Array.from({ length: KEYPOINT_COUNT }, (_, i) => (i === 3 ? null : [i / 20, 0.5])) }] };
    expect(parseEditorState(JSON.parse(JSON.stringify(state)))).toEqual(state);
    const damaged = parseEditorState({ format: "tarnis-pose-editor", width: 99999, height: "tall", people: [{ keypoints: [[2, -1], "x"] }, 7] });
    expect(damaged).toMatchObject({ width: 4096, height: 768 });
    expect(damaged!.people).toHaveLength(1);
    expect(damaged!.people[0].keypoints.slice(0, 3)).toEqual([[1, 0], null, null]);
    expect(damaged!.people[0].keypoints).toHaveLength(KEYPOINT_COUNT);
  });

  it.each([null, "pose", { people: [] }, { format: "tarnis-pose-editor", people: "none" }])("starts afresh from %j", (value) => {
    expect(parseEditorState(value)).toBeNull();
  });
});

it("writes an OpenPose file that reads back as the same people", () => {
  const people = [{ keypoints: Array.from({ length: KEYPOINT_COUNT }, (_, i) => (i === 16 ? null : ([0.25 + i / 100, 0.1 + i / 40] as const))) }];
  const back = peopleFromOpenPose(openPoseJson(people, 768, 512), size);
  back[0].keypoints.forEach((point, i) => {
    if (i === 16) expect(point).toBeNull();
    else point!.forEach((n, axis) => expect(n).toBeCloseTo(people[0].keypoints[i]![axis], 4));
  });
});
