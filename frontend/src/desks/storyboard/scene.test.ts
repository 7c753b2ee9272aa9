import { describe, expect, it } from "vitest";
import { newProp, parseSceneText, propBoxes, SCENE_TEMPLATES, type SceneProp } from "./scene";

describe("scene documents", () => {
  it("reads a model's reply: unknown kinds become boxes, props stay on the floor, rotations snap to quarter turns", () => {
    const scene = parseSceneText(
      "```json\n" +
        JSON.stringify({
          sceneFormatVersion: 1,
          name: "码头",
          sky: "sunset",
          props: [
            { kind: "boat", label: "小船", x: 3, z: 500, rotation: 100 },
            { kind: "person", x: -1, z: 0, pose: "dance", walkTo: [1, 2], color: "red" },
          ],
        }) +
        "\n```",
    );
    expect(scene.name).toBe("码头");
    expect(scene.sky).toBe("sunset");
    expect(scene.props.map(({ kind, label, x, z, rotation }) => ({ kind, label, x, z, rotation }))).toEqual([
      { kind: "box", label: "小船", x: 3, z: 20, rotation: 90 },
      { kind: "person", label: "人物", x: -1, z: 0, rotation: 0 },
    ]);
    expect(scene.props[1]).toMatchObject({ pose: "stand", walkTo: [1, 2], color: "#3b82f6" });
    expect(scene.camera.position).toHaveLength(3);
  });

  it.each([
    ['{"sceneFormatVersion": 2, "props": []}', "场景格式版本 2 不受支持"],
    ['{"name": "空"}', "缺少道具列表"],
    ['{"props": [{"kind": "tree", "x": "1", "z": 0}]}', "props[0] 需要数值 x 与 z"],
    ['{"props": [], "camera": {"position": [0, 1], "target": [0, 0, 0]}}', "camera.position 应为 [x, y, z]"],
  ])("refuses %s", (text, message) => {
    expect(() => parseSceneText(text)).toThrow(message);
  });

  it("pulls a camera beyond 100 m back in rather than refusing it", () => {
    const scene = parseSceneText('{"props": [], "camera": {"position": [0, 250, -1e6], "target": [0, 1, 0]}}');
    expect(scene.camera.position).toEqual([0, 100, -100]);
  });

  it("gives new props ids of their own", () => {
    const ids = new Set(Array.from({ length: 50 }, () => newProp("box").id));
    expect(ids.size).toBe(50);
  });

  it("the templates are scenes the desk reads back unchanged", () => {
    for (const template of SCENE_TEMPLATES) {
      const scene = template.build();
      expect(parseSceneText(JSON.stringify(scene))).toEqual(scene);
    }
  });

  it("a quarter turn swaps a prop's footprint; a walking person moves along the shot", () => {
    const table: SceneProp = { id: "t", kind: "table", label: "桌", x: 5, z: 0, rotation: 0, color: "#000000" };
    const top = (rotation: number) => propBoxes({ ...table, rotation })[0];
    expect(top(0).size).toEqual([1.6, 0.06, 0.9]);
    expect(top(90).size.map((v) => +v.toFixed(6))).toEqual([0.9, 0.06, 1.6]);
    expect(top(90).min[0] + top(90).size[0] / 2).toBeCloseTo(5);
    const walker: SceneProp = { id: "p", kind: "person", label: "甲", x: 0, z: 0, rotation: 0, color: "#000000", walkTo: [4, 0] };
    const centre = (f: number) => propBoxes(walker, f)[0].min[0] + propBoxes(walker, f)[0].size[0] / 2;
    expect([centre(0), centre(0.5), centre(1), centre(3)]).toEqual([0, 2, 4, 4]);
  });
});
