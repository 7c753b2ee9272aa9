import { describe, expect, it } from "vitest";
import { applyPlan, emptyScene, exportScene, importScene, parsePlan, placeBlock, removeBlock } from "./block-world";

const plan = (fields: Record<string, unknown>) => JSON.stringify({ version: 3, intent: "雨夜街角", ...fields });

describe("scene export and import", () => {
  it("round-trips a built scene; a block placed twice on one cell is kept once", () => {
    let scene = placeBlock(emptyScene(), { x: 0, y: 0, z: 0, color: "#ff0000" });
    scene = placeBlock(scene, { x: 0, y: 0, z: 0, color: "#00ff00" });
    scene = placeBlock(scene, { x: 1, y: 0, z: 0, color: "#0000ff" });
    scene = removeBlock(scene, 1, 0, 0);
    scene = { ...scene, cameras: [{ name: "A", position: [5, 3, 5], target: [0, 0, 0] }] };
    expect(importScene(exportScene(scene))).toEqual(scene);
    expect(scene.blocks).toEqual([{ x: 0, y: 0, z: 0, color: "#00ff00" }]);
  });

  it.each([
    ["not json", "不是有效的 JSON"],
    ['{"blocks": []}', "不是取景器导出的场景文件"],
    ['{"format": "tarnis-viewfinder-scene", "blocks": [{"x": "1", "y": 0, "z": 0}]}', "blocks[0].x 应为数字"],
    ['{"format": "tarnis-viewfinder-scene", "blocks": [{"x": 1e9, "y": 0, "z": 0}]}', "超出范围"],
    ['{"format": "tarnis-viewfinder-scene", "environment": {"sky": "dusk"}}', "environment.sky 只能是"],
  ])("refuses %s", (text, message) => {
    expect(() => importScene(text)).toThrow(message);
  });
});

describe("the AI director's plan", () => {
  it("expands sized objects into blocks, clears the scene when asked and keeps cameras it does not replace", () => {
    const start = { ...placeBlock(emptyScene(), { x: 9, y: 0, z: 9, color: "#ffffff" }), cameras: [{ name: "old", position: [1, 1, 1], target: [0, 0, 0] }] } as ReturnType<typeof emptyScene>;
    const reply = "```json\n" + plan({ clearScene: true, environment: { sky: "night", fog: 2 }, objects: [{ x: 0, y: 0, z: 0, size: [2, 1, 1], color: "#112233" }] }) + "\n```";
    const next = applyPlan(start, parsePlan(reply));
    expect(next.blocks).toEqual([
      { x: 0, y: 0, z: 0, color: "#112233" },
      { x: 1, y: 0, z: 0, color: "#112233" },
    ]);
    expect(next.environment).toEqual({ sky: "night", fog: 1, ambient: 0.5, sun: 0.8 });
    expect(next.cameras).toEqual(start.cameras);
  });

  it.each([
    [plan({ version: 2 }), "version 必须是 3"],
    [plan({ objects: {} }), "objects 应为数组"],
    [plan({ cameras: [{ position: [0, 0], target: [0, 0, 0] }] }), "cameras[0].position 应为 [x, y, z]"],
    [plan({ objects: [{ x: 0, y: 0, z: 0, size: [200, 200, 200] }] }), "太大"],
    ["好的，这是计划", "不是有效的 JSON"],
  ])("refuses a reply that breaks the format: %s", (reply, message) => {
    expect(() => parsePlan(reply)).toThrow(message);
  });
});
