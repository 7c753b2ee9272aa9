import { describe, expect, it } from "vitest";
import { angleBetweenDeg, CameraDrive, quatFromEulerYXZ } from "./camera-drive";

const still = { position: [0, 0, 0], moveScale: 0 };

function yawOf(drive: CameraDrive): number {
  const f = drive.forward();
  return (Math.atan2(-f[0], -f[2]) * 180) / Math.PI;
}

describe("orientation from the phone", () => {
  it.each([
    [80.5, 80.5],
    [-120, -120],
    [60, 0],
    [79.5, 0],
  ])("a turn to yaw %d is taken at once as %d before any step", (yaw, seen) => {
    const drive = new CameraDrive([0, 1.6, 5]);
    expect(drive.applyFrame({ yaw, pitch: 0, roll: 0, ...still })).toBe(true);
    expect(yawOf(drive)).toBeCloseTo(seen, 6);
  });

  it("approaches a near pose with a 0.06 s time constant", () => {
    const drive = new CameraDrive([0, 1.6, 5]);
    drive.applyFrame({ yaw: 60, pitch: 0, roll: 0, ...still });
    drive.step(0.06);
    // After one time constant, 1 − 1/e of the way.
    expect(yawOf(drive)).toBeCloseTo(60 * (1 - Math.exp(-1)), 4);
    for (let i = 0; i < 60; i++) drive.step(0.05);
    expect(yawOf(drive)).toBeCloseTo(60, 4);
  });

  it.each([
    ["yaw", Number.NaN],
    ["pitch", Number.POSITIVE_INFINITY],
    ["roll", "10"],
    ["yaw", null],
  ])("a frame whose %s is %j is ignored whole", (key, bad) => {
    const drive = new CameraDrive([0, 1.6, 5]);
    const before = { position: [...drive.position], orientation: [...drive.orientation] };
    expect(drive.applyFrame({ yaw: 120, pitch: 0, roll: 0, position: [0, 0, 1], moveScale: 10, [key]: bad })).toBe(false);
    drive.step(0.1);
    expect({ position: drive.position, orientation: drive.orientation }).toEqual(before);
  });

  it("measures orientation differences the short way round", () => {
    expect(angleBetweenDeg(quatFromEulerYXZ(170, 0, 0), quatFromEulerYXZ(-170, 0, 0))).toBeCloseTo(20, 6);
  });
});

describe("moving with the stick and lift", () => {
  // Steps long enough for the 0.08 s smoothing to settle, then the speed over one more second.
  function speedAfterSettling(drive: CameraDrive): number[] {
    for (let i = 0; i < 40; i++) drive.step(0.05);
    const from = [...drive.position];
    for (let i = 0; i < 20; i++) drive.step(0.05);
    return drive.position.map((p, i) => p - from[i]);
  }

  it("moves forwards and sideways in the camera's horizontal frame, the stick cut to length 1", () => {
    const drive = new CameraDrive([0, 1.6, 5]);
    drive.applyFrame({ yaw: 90, pitch: 30, roll: 0, position: [0, 0, 3], moveScale: 2 });
    const moved = speedAfterSettling(drive);
    // Yaw 90° looks along −x; looking up does not lift the camera.
    expect(moved[0]).toBeCloseTo(-2, 3);
    expect(moved[1]).toBeCloseTo(0, 6);
    expect(moved[2]).toBeCloseTo(0, 3);

    const sideways = new CameraDrive([0, 1.6, 5]);
    sideways.applyFrame({ yaw: 0, pitch: 0, roll: 0, position: [0.6, 0, 0.8], moveScale: 5 });
    const step = speedAfterSettling(sideways);
    expect([step[0], step[2]].map((v) => Number(v.toFixed(3)))).toEqual([3, -4]);
  });

  it("lifts at most at the sensitivity and never sinks below 0.05", () => {
    const drive = new CameraDrive([0, 1, 0]);
    drive.applyFrame({ yaw: 0, pitch: 0, roll: 0, position: [0, 4, 0], moveScale: 1.5 });
    expect(speedAfterSettling(drive)[1]).toBeCloseTo(1.5, 3);
    drive.applyFrame({ yaw: 0, pitch: 0, roll: 0, position: [0, -1, 0], moveScale: 30 });
    speedAfterSettling(drive);
    expect(drive.position[1]).toBe(0.05);
  });

  it("takes at most 0.1 s per step", () => {
    const drive = new CameraDrive([0, 1.6, 0]);
    drive.applyFrame({ yaw: 0, pitch: 0, roll: 0, position: [0, 0, 1], moveScale: 10 });
    for (let i = 0; i < 100; i++) drive.step(0.1);
    const settled = drive.position[2];
    drive.step(5);
    expect(drive.position[2] - settled).toBeCloseTo(-1, 3);
  });
});
