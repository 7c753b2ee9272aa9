import { describe, expect, it } from "vitest";
import { angleBetweenDeg, CameraDrive, MIN_HEIGHT, quatFromEulerYXZ } from "./camera-drive";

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

describe("turning and moving by hand", () => {
  function pitchOf(drive: CameraDrive): number {
    return (Math.asin(drive.forward()[1]) * 180) / Math.PI;
  }

  it("turns and moves from the heading the phone left, not from an older hand heading", () => {
    const drive = new CameraDrive([0, 1.6, 5], 0, -8);
    // The phone turns the camera to look along −x (taken at once, being far off).
    drive.applyFrame({ yaw: 90, pitch: 10, roll: 0, ...still });
    drive.turnBy(5, 0);
    expect(yawOf(drive)).toBeCloseTo(95, 6);
    expect(pitchOf(drive)).toBeCloseTo(10, 6);

    const turned = new CameraDrive([0, 1.6, 5], 0, -8);
    turned.applyFrame({ yaw: 90, pitch: 0, roll: 0, ...still });
    turned.moveBy(2, 0, 0);
    expect(turned.position.map((v) => Number(v.toFixed(6)))).toEqual([-2, 1.6, 5]);
    turned.moveBy(0, 1, 0);
    expect(turned.position.map((v) => Number(v.toFixed(6)))).toEqual([-2, 1.6, 4]);
  });

  it("follows a smooth phone turn once it has settled, and the phone's next pose takes over again", () => {
    const drive = new CameraDrive([0, 1.6, 5]);
    drive.applyFrame({ yaw: 60, pitch: 0, roll: 0, ...still });
    for (let i = 0; i < 60; i++) drive.step(0.05);
    drive.turnBy(-10, 0);
    drive.step(0.05);
    // The hand turn drops the phone's target, so stepping does not pull back to 60.
    expect(yawOf(drive)).toBeCloseTo(50, 4);
    drive.applyFrame({ yaw: 70, pitch: 0, roll: 0, ...still });
    for (let i = 0; i < 60; i++) drive.step(0.05);
    expect(yawOf(drive)).toBeCloseTo(70, 4);
  });

  it.each([
    [-8, 100, 85],
    [-8, -100, -85],
    [60, 10, 70],
  ])("pitch %d turned by %d stops at %d", (from, by, seen) => {
    const drive = new CameraDrive([0, 1.6, 5], 30, from);
    drive.turnBy(0, by);
    expect(pitchOf(drive)).toBeCloseTo(seen, 6);
    expect(yawOf(drive)).toBeCloseTo(30, 6);
  });

  it("keeps a phone pitch beyond the hand limit when only the yaw turns", () => {
    const drive = new CameraDrive([0, 1.6, 5]);
    drive.applyFrame({ yaw: 0, pitch: 88, roll: 0, ...still });
    drive.turnBy(20, 0);
    expect(pitchOf(drive)).toBeCloseTo(88, 6);
    expect(yawOf(drive)).toBeCloseTo(20, 4);
  });

  it("never moves below the lowest height", () => {
    const drive = new CameraDrive([0, 0.3, 0]);
    drive.moveBy(0, 0, -1);
    expect(drive.position[1]).toBe(MIN_HEIGHT);
  });
});
