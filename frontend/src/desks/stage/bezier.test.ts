import { describe, expect, it } from "vitest";
import { anchorAfter, bezierCurve, moveAnchorPart, type BezierAnchor } from "./bezier";

describe("Bézier anchors", () => {
  const anchors: BezierAnchor[] = [anchorAfter(undefined, [0, 1, 0]), anchorAfter(anchorAfter(undefined, [0, 1, 0]), [3, 1, 0])];

  it("passes through every anchor and leaves each along its handle", () => {
    const curve = bezierCurve(anchors);
    expect(curve.getPointAt(0).toArray()).toEqual([0, 1, 0]);
    expect(curve.getPointAt(1).toArray().map((n) => Math.round(n * 1e9) / 1e9)).toEqual([3, 1, 0]);
    expect(curve.getTangentAt(0).x).toBeCloseTo(1, 6);
  });

  it.each([
    ["an anchor carries its handles", 1, "point", [3, 2, 1], { point: [3, 2, 1], in: [2, 2, 1], out: [4, 2, 1] }],
    // The opposite handle stays in line at its own length (1 here), on the other side.
    ["a handle swings the opposite one in line", 1, "out", [3, 1, 2], { point: [3, 1, 0], in: [3, 1, -1], out: [3, 1, 2] }],
  ] as const)("%s", (_, index, part, to, expected) => {
    const moved = moveAnchorPart(anchors, index, part, [...to]);
    expect(moved[0]).toBe(anchors[0]);
    for (const key of ["point", "in", "out"] as const) moved[index][key].forEach((n, i) => expect(n).toBeCloseTo(expected[key][i], 9));
  });

  it("refuses a path of one point", () => {
    expect(() => bezierCurve(anchors.slice(0, 1))).toThrow("at least two points");
  });
});
