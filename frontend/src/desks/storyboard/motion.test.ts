import { describe, expect, it } from "vitest";
import { acceptMotionMessage, MOTION_ENDED, MOTION_PLAY, runAt, viewAt } from "./motion";

describe("motion runs", () => {
  it("plays frames one after another and ends after the last", () => {
    const frames = [{ duration: 2 }, { duration: 1 }];
    expect(runAt(frames, 0)).toEqual({ index: 0, fraction: 0 });
    expect(runAt(frames, 1)).toEqual({ index: 0, fraction: 0.5 });
    expect(runAt(frames, 2.5)).toEqual({ index: 1, fraction: 0.5 });
    expect(runAt(frames, 3)).toBeNull();
    expect(runAt([], 0)).toBeNull();
  });

  it("a move starts at its first view and ends at its last", () => {
    const from = { position: [0, 2, 10] as [number, number, number], target: [0, 1, 0] as [number, number, number], fovDeg: 60 };
    const to = { position: [0, 2, 4] as [number, number, number], target: [0, 1, 0] as [number, number, number], fovDeg: 40 };
    expect(viewAt(from, to, 0)).toEqual(from);
    expect(viewAt(from, to, 1)).toEqual(to);
    expect(viewAt(from, to, 0.5).position[2]).toBeCloseTo(7);
  });
});

describe("messages between the tool and its player", () => {
  const player = {};
  const own = { origin: "tarnis://localhost", peer: player };
  it.each([
    [{ origin: "tarnis://localhost", source: player, data: { type: MOTION_PLAY, payload: { frames: [] } } }, MOTION_PLAY],
    [{ origin: "tarnis://localhost", source: player, data: { type: MOTION_ENDED } }, MOTION_ENDED],
    [{ origin: "https://elsewhere.example", source: player, data: { type: MOTION_PLAY } }, null],
    [{ origin: "tarnis://localhost", source: {}, data: { type: MOTION_PLAY } }, null],
    [{ origin: "tarnis://localhost", source: player, data: { type: "plotvue:director-desk-captures-sent" } }, null],
    [{ origin: "tarnis://localhost", source: player, data: "play" }, null],
  ])("%j → %s", (event, expected) => {
    expect(acceptMotionMessage(event, own)?.type ?? null).toBe(expected);
  });
});
