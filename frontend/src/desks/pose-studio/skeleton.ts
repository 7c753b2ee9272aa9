// The studio's people: eighteen body points each (nose, neck, shoulders, elbows, wrists, hips, knees,
// ankles, eyes, ears, in the order pose-control models read), kept as fractions of the picture so a pose
// survives a change of picture size. The pose reference is these points drawn as coloured limbs on black.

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

// A person standing facing the viewer, centred on x = 0, feet near the bottom. The person's right is on
// the picture's left.
const STANDING: ReadonlyArray<readonly [number, number]> = [
  [0, 0.15], [0, 0.25], [-0.08, 0.25], [-0.11, 0.4], [-0.12, 0.53], [0.08, 0.25], [0.11, 0.4], [0.12, 0.53],
  [-0.05, 0.53], [-0.055, 0.7], [-0.06, 0.87], [0.05, 0.53], [0.055, 0.7], [0.06, 0.87],
  [-0.02, 0.135], [0.02, 0.135], [-0.04, 0.145], [0.04, 0.145],
];

export function standingPerson(centreX = 0.5): Person {
  return { keypoints: STANDING.map(([x, y]) => [centreX + x, y] as const) };
}

/** Where the next person stands: spread across the picture, the first in the middle. */
export function centreForPerson(index: number): number {
  const spots = [0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875];
  return spots[index % spots.length];
}

export function newEditorState(): EditorState {
  return { format: "tarnis-pose-editor", version: 1, ...DEFAULT_SIZE, people: [standingPerson()] };
}

const clampUnit = (value: number) => Math.min(1, Math.max(0, value));
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function clampSide(value: number): number {
  return Math.round(Math.min(MAX_SIDE, Math.max(MIN_SIDE, value)));
}

function keypointOf(value: unknown): Keypoint {
  if (!Array.isArray(value) || value.length < 2 || !finite(value[0]) || !finite(value[1])) return null;
  return [clampUnit(value[0]), clampUnit(value[1])];
}

/** A saved editor state, or null when the value is not one (the studio then starts afresh). */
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
 * The person turned around on the spot (mirrored about its neck), with left and right body parts swapped so
 * it still reads as a body.
 */
export function mirrored(person: Person): Person {
  const centre = person.keypoints[1]?.[0] ?? 0.5;
  const swap = KEYPOINT_NAMES.map((name) => {
    const other = name.startsWith("right") ? name.replace("right", "left") : name.replace("left", "right");
    return KEYPOINT_NAMES.indexOf(other as (typeof KEYPOINT_NAMES)[number]);
  });
  return { keypoints: swap.map((from) => person.keypoints[from]).map((p) => (p ? ([clampUnit(2 * centre - p[0]), p[1]] as const) : null)) };
}

/** The index of the point within `radius` pixels of (x, y) on a picture of `size`, nearest first. */
export function pointNear(
  people: Person[],
  x: number,
  y: number,
  size: { width: number; height: number },
  radius: number,
): { person: number; point: number } | null {
  let best: { person: number; point: number } | null = null;
  let bestDistance = radius;
  people.forEach((person, p) =>
    person.keypoints.forEach((point, k) => {
      if (!point) return;
      const distance = Math.hypot(point[0] * size.width - x, point[1] * size.height - y);
      if (distance <= bestDistance) {
        bestDistance = distance;
        best = { person: p, point: k };
      }
    }),
  );
  return best;
}
