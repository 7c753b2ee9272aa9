// OpenPose's people: eighteen body points each (nose, neck, shoulders, elbows, wrists, hips, knees,
// ankles, eyes, ears, in the order pose-control models read), as fractions of the picture so a pose
// survives a change of picture size. The pose reference is these points drawn as coloured limbs on black;
// OpenPose files bring them in and take them out, and the earlier flat editor saved its people so.

import { parseJsonReply } from "../text-model";

export const KEYPOINT_NAMES = [
  "nose",
  "neck",
  "rightShoulder",
  "rightElbow",
  "rightWrist",
  "leftShoulder",
  "leftElbow",
  "leftWrist",
  "rightHip",
  "rightKnee",
  "rightAnkle",
  "leftHip",
  "leftKnee",
  "leftAnkle",
  "rightEye",
  "leftEye",
  "rightEar",
  "leftEar",
] as const;

export const KEYPOINT_COUNT = KEYPOINT_NAMES.length;

/** Pairs of points joined by a limb, each drawn in the colour of the same index. */
export const LIMBS: ReadonlyArray<readonly [number, number]> = [
  [1, 2], [1, 5], [2, 3], [3, 4], [5, 6], [6, 7], [1, 8], [8, 9], [9, 10],
  [1, 11], [11, 12], [12, 13], [1, 0], [0, 14], [14, 16], [0, 15], [15, 17],
];

export const COLOURS: ReadonlyArray<readonly [number, number, number]> = [
  [255, 0, 0], [255, 85, 0], [255, 170, 0], [255, 255, 0], [170, 255, 0], [85, 255, 0],
  [0, 255, 0], [0, 255, 85], [0, 255, 170], [0, 255, 255], [0, 170, 255], [0, 85, 255],
  [0, 0, 255], [85, 0, 255], [170, 0, 255], [255, 0, 255], [255, 0, 170], [255, 0, 85],
];

/** A point as fractions of the picture's width and height; null where the body part is not shown. */
export type Keypoint = readonly [number, number] | null;

export interface Person {
  keypoints: Keypoint[];
}

export interface EditorState {
  format: "tarnis-pose-editor";
  version: 1;
  width: number;
  height: number;
  people: Person[];
}

export const DEFAULT_SIZE = { width: 512, height: 768 };
export const MIN_SIDE = 64;
export const MAX_SIDE = 4096;

const clampUnit = (value: number) => Math.min(1, Math.max(0, value));
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function clampSide(value: number): number {
  return Math.round(Math.min(MAX_SIDE, Math.max(MIN_SIDE, value)));
}

function keypointOf(value: unknown): Keypoint {
  if (!Array.isArray(value) || value.length < 2 || !finite(value[0]) || !finite(value[1])) return null;
  return [clampUnit(value[0]), clampUnit(value[1])];
}

/** A state the flat editor saved, or null when the value is not one. */
export function parseEditorState(value: unknown): EditorState | null {
  if (typeof value !== "object" || value === null) return null;
  const state = value as Record<string, unknown>;
  if (state.format !== "tarnis-pose-editor" || !Array.isArray(state.people)) return null;
  const people = state.people.flatMap((person): Person[] => {
    const points = (person as { keypoints?: unknown } | null)?.keypoints;
    if (!Array.isArray(points)) return [];
    return [{ keypoints: Array.from({ length: KEYPOINT_COUNT }, (_, i) => keypointOf(points[i])) }];
  });
  return {
    format: "tarnis-pose-editor",
    version: 1,
    width: finite(state.width) ? clampSide(state.width) : DEFAULT_SIZE.width,
    height: finite(state.height) ? clampSide(state.height) : DEFAULT_SIZE.height,
    people,
  };
}

/**
 * People from an OpenPose keypoint file ({people: [{pose_keypoints_2d: [x, y, confidence, …]}]}, with
 * `canvas_width` and `canvas_height` when the tool wrote them). Points in pixels are scaled by the file's
 * canvas, else by `size`; points of confidence 0 are left out. Throws a message the user can read.
 */
export function peopleFromOpenPose(text: string, size: { width: number; height: number }): Person[] {
  const parsed = parseJsonReply(text);
  const file = (Array.isArray(parsed) ? parsed[0] : parsed) as Record<string, unknown> | null;
  const entries = file && Array.isArray(file.people) ? file.people : null;
  if (!entries) throw new Error("没有找到 people 列表");
  const width = finite(file!.canvas_width) && file!.canvas_width > 0 ? file!.canvas_width : size.width;
  const height = finite(file!.canvas_height) && file!.canvas_height > 0 ? file!.canvas_height : size.height;
  const people = entries.flatMap((entry): Person[] => {
    const flat = (entry as { pose_keypoints_2d?: unknown } | null)?.pose_keypoints_2d;
    if (!Array.isArray(flat) || flat.length < KEYPOINT_COUNT * 3 || !flat.every(finite)) return [];
    const triples = Array.from({ length: KEYPOINT_COUNT }, (_, i) => flat.slice(i * 3, i * 3 + 3) as number[]);
    // Files written for normalised output keep every point within 0 … 1.
    const normalised = triples.every(([x, y, c]) => c === 0 || (x <= 1 && y <= 1));
    return [
      {
        keypoints: triples.map(([x, y, c]): Keypoint =>
          c > 0 ? [clampUnit(normalised ? x : x / width), clampUnit(normalised ? y : y / height)] : null,
        ),
      },
    ];
  });
  if (people.length === 0) throw new Error("文件里没有可用的人物姿势");
  return people;
}

/**
 * People as an OpenPose keypoint file: points in pixels of a `width` × `height` picture with confidence 1,
 * unseen points as zeros, with the canvas size that OpenPose tools write.
 */
export function openPoseJson(people: readonly Person[], width: number, height: number): string {
  return JSON.stringify({
    version: 1.3,
    canvas_width: width,
    canvas_height: height,
    people: people.map((person) => ({
      pose_keypoints_2d: person.keypoints.flatMap((point) => (point ? [Math.round(point[0] * width * 100) / 100, Math.round(point[1] * height * 100) / 100, 1] : [0, 0, 0])),
    })),
  });
}
