import { describe, expect, it } from "vitest";
import {
  actorStateAt,
  cameraViewAt,
  deleteKey,
  moveKey,
  parseStage,
  setKey,
  stageFrom,
  stageJson,
  starterStage,
  WALK_SPEED,
  type Actor,
  type Stage,
} from "./desk6-stage";

const withoutIds = (stage: Stage) =>
  stage.scenes.map(({ id: _s, actors, cameras, ...scene }) => ({
    ...scene,
    actors: actors.map(({ id: _a, ...actor }) => actor),
    cameras: cameras.map(({ id: _c, ...camera }) => camera),
  }));

describe("stage JSON", () => {
  it("an exported stage reads back with its scenes, keyframes and cameras, under fresh ids", () => {
    const stage = starterStage();
    stage.scenes[0].actors[0].keys = setKey(stage.scenes[0].actors[0].keys, { t: 3, position: [0, 0, 2], yaw: 45 });
    const back = parseStage(stageJson(stage));
    expect(back.name).toBe(stage.name);
    expect(withoutIds(back)).toEqual(withoutIds(stage));
    expect(back.scenes[0].id).not.toBe(stage.scenes[0].id);
    // The browser's store keeps the ids.
    expect(stageFrom(JSON.parse(JSON.stringify(stage)))).toEqual(stage);
  });

  it("an earlier stage of one move per actor and camera reads as keys at the start and the end", () => {
    const stage = parseStage(
      JSON.stringify({
        format: "tarnis-desk6-stage",
        name: "旧舞台",
        scenes: [
          {
            name: "追",
            duration: 4,
            actors: [
              { name: "甲", color: "#3b82f6", from: [-3, 0, 0], to: [1, 0, 0] },
              { name: "乙", from: [2, 0, 2] },
            ],
            cameras: [{ name: "推", from: { position: [0, 4, 12], target: [0, 1, 0] }, to: { position: [0, 3, 7], target: [0, 1, 0] } }],
          },
        ],
      }),
    );
    const [scene] = stage.scenes;
    expect(scene.actors[0].keys).toEqual([
      { t: 0, position: [-3, 0, 0], yaw: 90 },
      { t: 4, position: [1, 0, 0], yaw: 90 },
    ]);
    expect(scene.actors[1].keys).toEqual([{ t: 0, position: [2, 0, 2], yaw: 0 }]);
    expect(scene.actors[1].color).toBe("#60a5fa");
    expect(scene.cameras[0].keys.map((k) => [k.t, k.position])).toEqual([
      [0, [0, 4, 12]],
      [4, [0, 3, 7]],
    ]);
  });

  it.each([
    ["{}", "至少要有一个场景"],
    ['{"scenes": [{"name": "a", "cameras": []}]}', "没有机位"],
    ['{"scenes": [{"cameras": [{"from": {"position": [0, 0], "target": [0, 0, 0]}}]}]}', "scenes[0].cameras[0].from.position 应为 [x, y, z]"],
    ["我来设计一个舞台", "不是有效的 JSON"],
    // Far points are refused, not clamped: a stage beyond a kilometre is a mistake.
    ['{"scenes": [{"cameras": [{"from": {"position": [0, 1, 1001], "target": [0, 0, 0]}}]}]}', "scenes[0].cameras[0].from.position 应为 [x, y, z]"],
    ['{"scenes": [{"actors": [{"from": [0, "0", 0]}], "cameras": [{"from": {"position": [0, 1, 5], "target": [0, 0, 0]}}]}]}', "scenes[0].actors[0].from 应为 [x, y, z]"],
    ['{"scenes": [{"actors": [{"keys": []}], "cameras": [{"keys": [{"t": 0, "position": [0, 1, 5], "target": [0, 0, 0]}]}]}]}', "scenes[0].actors[0].keys 至少要有一个关键帧"],
    ['{"scenes": [{"cameras": [{"keys": [{"t": "0", "position": [0, 1, 5], "target": [0, 0, 0]}]}]}]}', "scenes[0].cameras[0].keys[0].t 应为秒数"],
  ])("refuses %s", (text, message) => {
    expect(() => parseStage(text)).toThrow(message);
  });
});

describe("actors on the timeline", () => {
  const walker: Actor = {
    id: "a",
    name: "甲",
    color: "#3b82f6",
    figure: "mannequin-tall",
    keys: [
      { t: 1, position: [0, 0, 0], yaw: 0 },
      { t: 3, position: [0, 0, 2.6], yaw: 0 },
      { t: 5, position: [0, 0, 2.6], yaw: 90 },
    ],
  };

  it.each([
    ["before its first key it stands at it", 0, [0, 0, 0], "idle"],
    ["between keys it walks", 2, [0, 0, 1.3], "walk"],
    ["once still it idles", 4.5, [0, 0, 2.6], "idle"],
  ] as const)("%s", (_, t, position, clip) => {
    const state = actorStateAt(walker, t);
    state.position.forEach((v, i) => expect(v).toBeCloseTo(position[i], 6));
    expect(state.clip).toBe(clip);
  });

  it("its steps follow the distance walked, and a fast move runs", () => {
    expect(actorStateAt(walker, 2).clipTime).toBeCloseTo(1.3 / WALK_SPEED, 1);
    const sprinter: Actor = { ...walker, keys: [walker.keys[0], { t: 2, position: [0, 0, 5], yaw: 0 }] };
    expect(actorStateAt(sprinter, 1.5).clip).toBe("run");
  });

  it("cameras blend position, target and field of view between keys", () => {
    const camera = {
      id: "c",
      name: "推",
      keys: [
        { t: 0, position: [0, 2, 10] as [number, number, number], target: [0, 1, 0] as [number, number, number], fovDeg: 50 },
        { t: 2, position: [0, 2, 6] as [number, number, number], target: [0, 1, 0] as [number, number, number], fovDeg: 30 },
      ],
    };
    expect(cameraViewAt(camera, 1)).toEqual({ position: [0, 2, 8], target: [0, 1, 0], fovDeg: 40 });
    expect(cameraViewAt(camera, 9).fovDeg).toBe(30);
  });
});

describe("keyframe edits", () => {
  const keys = [
    { t: 0, v: "a" },
    { t: 2, v: "b" },
    { t: 4, v: "c" },
  ];

  it.each([
    ["replaces the key at the playhead", { t: 2.02, v: "x" }, ["0:a", "2.02:x", "4:c"]],
    ["inserts a new key in time order", { t: 1, v: "x" }, ["0:a", "1:x", "2:b", "4:c"]],
  ])("setting a key %s", (_, key, expected) => {
    expect(setKey(keys, key).map((k) => `${k.t}:${k.v}`)).toEqual(expected);
  });

  it.each([
    ["moves a key and keeps the order", 0, 3, ["2:b", "3:a", "4:c"]],
    ["keeps it within the scene", 2, 9, ["0:a", "2:b", "5:c"]],
    ["refuses to drop it on another key", 0, 2.01, ["0:a", "2:b", "4:c"]],
  ] as const)("dragging %s", (_, index, t, expected) => {
    expect(moveKey(keys, index, t, 5).map((k) => `${k.t}:${k.v}`)).toEqual(expected);
  });

  it("deletes a key but never the last one", () => {
    expect(deleteKey(keys, 1).map((k) => k.v)).toEqual(["a", "c"]);
    expect(deleteKey([keys[0]], 0)).toEqual([keys[0]]);
  });
});
