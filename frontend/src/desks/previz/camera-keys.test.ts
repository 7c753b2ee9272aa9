import { describe, expect, it } from "vitest";
import { quatFromEulerYXZ, angleBetweenDeg } from "./camera-drive";
import { cameraAt, setCameraKey, type CameraKey } from "./camera-keys";

const key = (t: number, position: [number, number, number], yawDeg: number, focalMm: number): CameraKey => ({ t, position, orientation: quatFromEulerYXZ(yawDeg, 0, 0), focalMm });

describe("camera keyframes", () => {
  const keys = [key(0, [0, 1.6, 6], 0, 35), key(2, [4, 2, 2], 90, 50), key(5, [4, 3, -4], 150, 24)];

  it.each([
    ["before the first key", -1, 0],
    ["at the first key", 0, 0],
    ["at a middle key", 2, 1],
    ["at the last key", 5, 2],
    ["after the last key", 9, 2],
  ] as const)("holds each key's pose %s", (_, t, index) => {
    const pose = cameraAt(keys, t);
    pose.position.forEach((v, i) => expect(v).toBeCloseTo(keys[index].position[i], 9));
    expect(angleBetweenDeg(pose.orientation, keys[index].orientation)).toBeLessThan(1e-4);
    expect(pose.focalMm).toBeCloseTo(keys[index].focalMm, 9);
  });

  it("between keys turns along the shorter arc at an even pace and eases position and focal length", () => {
    // Halfway in time between 0° and 90° of yaw is 45°: a quarter of the way is 22.5°.
    expect(angleBetweenDeg(cameraAt(keys, 1).orientation, quatFromEulerYXZ(45, 0, 0))).toBeLessThan(1e-3);
    expect(angleBetweenDeg(cameraAt(keys, 0.5).orientation, quatFromEulerYXZ(22.5, 0, 0))).toBeLessThan(1e-3);
    // From 150° to −170° is a 40° turn through 180°, not 320° the long way.
    const wrap = [key(0, [0, 0, 0], 150, 35), key(1, [0, 0, 0], -170, 35)];
    expect(angleBetweenDeg(cameraAt(wrap, 0.5).orientation, quatFromEulerYXZ(170, 0, 0))).toBeLessThan(1e-3);
    const mid = cameraAt(keys, 1);
    mid.position.forEach((v, i) => expect(v).toBeGreaterThanOrEqual(Math.min(keys[0].position[i], keys[1].position[i]) - 1e-9));
    mid.position.forEach((v, i) => expect(v).toBeLessThanOrEqual(Math.max(keys[0].position[i], keys[1].position[i]) + 1e-9));
    expect(mid.focalMm).toBeGreaterThan(35);
    expect(mid.focalMm).toBeLessThan(50);
  });

  it("a key set at a time already keyed replaces it; keys stay in time order", () => {
    const replaced = setCameraKey(keys, key(2.004, [0, 0, 0], 0, 80));
    expect(replaced.map((k) => k.t)).toEqual([0, 2.004, 5]);
    expect(setCameraKey(keys, key(1, [0, 0, 0], 0, 80)).map((k) => k.t)).toEqual([0, 1, 2, 5]);
  });
});
