import { CubicBezierCurve3, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { bezierPath } from "./bezier";
import { CameraPathPlayer, ConstantSpeedPath, sampleNumber, sampleVec3, sortedKeys, type Key, type Vec3 } from "./motion";

describe("keyframe tracks", () => {
  const keys: Key<Vec3>[] = [
    { t: 0, value: [0, 0, 0] },
    { t: 1, value: [2, 0, 4] },
    { t: 3, value: [2, 2, 0] },
  ];

  it.each([
    ["before the first key", -1, [0, 0, 0]],
    ["at the first key", 0, [0, 0, 0]],
    ["at a middle key", 1, [2, 0, 4]],
    ["at the last key", 3, [2, 2, 0]],
    ["after the last key", 7, [2, 2, 0]],
  ] as const)("holds the key's value %s", (_, t, expected) => {
    expect(sampleVec3(keys, t)).toEqual(expected);
  });

  it("passes smoothly between keys: eased at the ends, no kink at a middle key", () => {
    // Flat at the first key: a short step moves much less than the straight line would.
    const early = sampleVec3(keys, 0.05);
    expect(early[0]).toBeGreaterThan(0);
    expect(early[0]).toBeLessThan(0.1 * 0.5);
    // Halfway between two keys lies between their values.
    const half = sampleNumber(
      [
        { t: 0, value: 10 },
        { t: 2, value: 20 },
      ],
      1,
    );
    expect(half).toBeCloseTo(15, 9);
    // The slope just before and just after a middle key agree.
    const h = 1e-4;
    const before = (sampleVec3(keys, 1)[2] - sampleVec3(keys, 1 - h)[2]) / h;
    const after = (sampleVec3(keys, 1 + h)[2] - sampleVec3(keys, 1)[2]) / h;
    expect(Math.abs(before - after)).toBeLessThan(1e-2);
  });

  it("one key is a still track; keys at one time keep the last and sort by time", () => {
    expect(sampleNumber([{ t: 2, value: 7 }], 0)).toBe(7);
    expect(
      sortedKeys([
        { t: 2, value: "b" },
        { t: 1, value: "a" },
        { t: 2, value: "c" },
      ]),
    ).toEqual([
      { t: 1, value: "a" },
      { t: 2, value: "c" },
    ]);
  });
});

/** The lengths travelled in `steps` equal slices of time, measured along the curve finely. */
function sliceLengths(point: (seconds: number) => Vector3, duration: number, steps: number): number[] {
  const lengths: number[] = [];
  for (let i = 0; i < steps; i++) {
    let length = 0;
    let last = point((duration * i) / steps);
    for (let j = 1; j <= 200; j++) {
      const next = point((duration * (i + j / 200)) / steps);
      length += next.distanceTo(last);
      last = next;
    }
    lengths.push(length);
  }
  return lengths;
}

describe("constant-speed paths", () => {
  it.each([
    ["a Catmull-Rom curve through uneven points", ConstantSpeedPath.through([[0, 1, 0], [1, 1, 0], [1.2, 1, 0.3], [8, 3, -6], [9, 1, 0]])],
    [
      "a Bézier curve with bunched handles",
      new ConstantSpeedPath(new CubicBezierCurve3(new Vector3(0, 0, 0), new Vector3(0.1, 0, 0), new Vector3(5, 4, 0), new Vector3(6, 4, 1))),
    ],
    [
      "a Bézier path of a short and two long segments with uneven handles",
      bezierPath([
        { point: [0, 1.6, 8], in: [-1, 1.6, 8], out: [0.2, 1.6, 7.9] },
        { point: [1, 1.6, 7], in: [0.9, 1.6, 7.4], out: [3, 2, 3] },
        { point: [6, 3, 0], in: [6, 3, 4], out: [6, 3, -0.2] },
        { point: [0, 1, -6], in: [5, 1, -6], out: [-1, 1, -6] },
      ]),
    ],
  ])("travels equal lengths in equal times along %s (within 1 %)", (_, path) => {
    const speed = 2;
    const lengths = sliceLengths((s) => path.pointAtDistance(s * speed), path.duration(speed), 20);
    const mean = lengths.reduce((a, b) => a + b) / lengths.length;
    for (const length of lengths) expect(Math.abs(length - mean) / mean).toBeLessThan(0.01);
    expect(mean * lengths.length).toBeCloseTo(path.length, 1);
  });

  it("a camera path's camera keeps its speed, looks along its targets, and ends at the last pose", () => {
    const poses = [
      { position: [0, 2, 10] as Vec3, target: [0, 1, 0] as Vec3 },
      { position: [6, 3, 6] as Vec3, target: [0, 1, 0] as Vec3 },
      { position: [10, 2, 0] as Vec3, target: [2, 1, 0] as Vec3 },
    ];
    const player = new CameraPathPlayer(poses, 3);
    const lengths = sliceLengths((s) => player.at(s).position, player.duration, 10);
    const mean = lengths.reduce((a, b) => a + b) / lengths.length;
    expect(Math.abs(mean * 10 / player.duration - 3)).toBeLessThan(0.03);
    for (const length of lengths) expect(Math.abs(length - mean) / mean).toBeLessThan(0.01);
    const end = player.at(player.duration + 1);
    expect(end.done).toBe(true);
    expect(end.position.toArray()).toEqual([10, 2, 0]);
    expect(end.target.toArray()).toEqual([2, 1, 0]);
  });
});
