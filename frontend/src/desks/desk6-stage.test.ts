import { describe, expect, it } from "vitest";
import { actorAt, cameraAt, parseStage, stageJson, starterStage } from "./desk6-stage";

describe("stage JSON", () => {
  it("an exported stage reads back with its scenes, moves and cameras", () => {
    const stage = starterStage();
    const back = parseStage(stageJson(stage));
    expect(back.name).toBe(stage.name);
    expect(back.scenes.map(({ id: _id, ...rest }) => rest)).toEqual(stage.scenes.map(({ id: _id, ...rest }) => rest));
  });

  it.each([
    ["{}", "至少要有一个场景"],
    ['{"scenes": [{"name": "a", "cameras": []}]}', "没有机位"],
    ['{"scenes": [{"cameras": [{"from": {"position": [0, 0], "target": [0, 0, 0]}}]}]}', "scenes[0].cameras[0].from.position 应为 [x, y, z]"],
    ["我来设计一个舞台", "不是有效的 JSON"],
    // Far points are refused, not clamped: a stage beyond a kilometre is a mistake.
    ['{"scenes": [{"cameras": [{"from": {"position": [0, 1, 1001], "target": [0, 0, 0]}}]}]}', "scenes[0].cameras[0].from.position 应为 [x, y, z]"],
    ['{"scenes": [{"actors": [{"from": [0, "0", 0]}], "cameras": [{"from": {"position": [0, 1, 5], "target": [0, 0, 0]}}]}]}', "scenes[0].actors[0].from 应为 [x, y, z]"],
  ])("refuses %s", (text, message) => {
    expect(() => parseStage(text)).toThrow(message);
  });
});

describe("the timeline", () => {
  it("moves actors and cameras linearly and holds them outside the scene's time", () => {
    const scene = starterStage().scenes[0];
    expect(actorAt(scene.actors[0], scene, 2)).toEqual([-2, 0, 0]);
    expect(actorAt(scene.actors[0], scene, 99)).toEqual([-1, 0, 0]);
    expect(cameraAt(scene.cameras[0], scene, -1).position).toEqual([0, 4, 12]);
  });
});
