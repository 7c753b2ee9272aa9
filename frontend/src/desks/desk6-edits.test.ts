import { describe, expect, it } from "vitest";
import { actorPlacedAt, cameraMovedTo, keysOf, placeAfterMove, withKeyMoved, type KeyRef } from "./desk6-edits";
import { starterStage, type CameraShot } from "./desk6-stage";

describe("the master desk's edits", () => {
  const camera: CameraShot = { id: "c", name: "推", keys: [{ t: 0, position: [0, 2, 10], target: [0, 1, 0], fovDeg: 40 }] };

  it("a camera moved by its gizmo keeps its aim: the target moves with it, at the playhead", () => {
    const moved = cameraMovedTo(camera, 2, [1, 2.5, 9]);
    expect(moved.keys).toEqual([camera.keys[0], { t: 2, position: [1, 2.5, 9], target: [1, 1.5, -1], fovDeg: 40 }]);
  });

  it("an actor placed by its gizmo stands on the ground, to the millimetre and the degree", () => {
    const [actor] = starterStage().scenes[0].actors;
    const placed = actorPlacedAt(actor, 0, [1.23456, 0.7, -2], 44.6);
    expect(placed.keys[0]).toEqual({ t: 0, position: [1.235, 0, -2], yaw: 45 });
  });

  it.each([
    ["stays first when it moves but passes nothing", 0, 1, 0],
    ["follows its key past the next one", 0, 3, 1],
    ["keeps its place when refused onto another key", 0, 4, 0],
  ])("a dragged key %s", (_, index, t, expected) => {
    const scene = starterStage().scenes[0];
    const key: KeyRef = { kind: "actor", id: scene.actors[0].id, index };
    const withMiddle = { ...scene, actors: [{ ...scene.actors[0], keys: [...scene.actors[0].keys.slice(0, 1), { t: 2, position: [0, 0, 0] as [number, number, number], yaw: 0 }, scene.actors[0].keys[1]] }] };
    const moved = withKeyMoved(withMiddle, key, t);
    expect(placeAfterMove(keysOf(withMiddle, key), keysOf(moved, key), key).index).toBe(expected);
  });
});
