import { describe, expect, it } from "vitest";
import { KIT_ENTRIES } from "../../../kit/build";
import { MANNEQUINS } from "../../../kit/mannequin";
import { CRATE, newProp, parseSceneText, propHeading, propSpot, SCENE_TEMPLATES, type SceneProp } from "./scene";

const KIT_IDS = new Set([...KIT_ENTRIES.map((e) => e.id), ...MANNEQUINS.map((m) => m.id), CRATE]);

describe("scene documents", () => {
  it("reads a model's reply: ids it cannot be are crates, props stay on the floor, people get a pose", () => {
    const scene = parseSceneText(
      "```json\n" +
        JSON.stringify({
          sceneFormatVersion: 2,
          name: "码头",
          sky: "sunset",
          props: [
            { model: "fishing-boat", label: "小船", x: 3, z: 500, rotation: 370 },
            { model: "mannequin-slim", x: -1, z: 0, pose: "dance", walkTo: [1, 2], color: "red" },
            { model: "Dining-Table!", label: "桌", x: 0, z: 0, rotation: -90, color: "#123456" },
          ],
        }) +
        "\n```",
    );
    expect(scene).toMatchObject({ name: "码头", sky: "sunset", sceneFormatVersion: 2 });
    expect(scene.props.map(({ model, label, x, z, rotation, color }) => ({ model, label, x, z, rotation, color }))).toEqual([
      // An id the kit may not have is kept; the stage stands a crate in for it.
      { model: "fishing-boat", label: "小船", x: 3, z: 20, rotation: 10, color: undefined },
      { model: "mannequin-slim", label: "人物", x: -1, z: 0, rotation: 0, color: "#3b82f6" },
      { model: CRATE, label: "桌", x: 0, z: 0, rotation: 270, color: "#123456" },
    ]);
    expect(scene.props[1]).toMatchObject({ pose: "stand", action: "walk", walkTo: [1, 2] });
  });

  it("reads a scene of the first format: kinds as kit models, quarter turns kept facing the same way", () => {
    const scene = parseSceneText(
      JSON.stringify({
        sceneFormatVersion: 1,
        name: "客厅",
        sky: "studio",
        props: [
          { id: "a", kind: "sofa", label: "沙发", x: 0, z: 1.5, rotation: 0, color: "#7c3aed" },
          { id: "b", kind: "person", label: "甲", x: -1.4, z: 0, rotation: 90, color: "#ef4444", pose: "sit" },
          { id: "c", kind: "person", label: "乙", x: 1.4, z: 0, rotation: 270, color: "#3b82f6", walkTo: [0, 0] },
          { id: "d", kind: "box", label: "箱子", x: 2, z: 2, rotation: 180, color: "#a8a29e" },
        ],
        camera: { position: [0, 2.2, -6], target: [0, 1, 0.5], fovDeg: 50 },
      }),
    );
    // The first format faced −z at 0 and turned clockwise from above; now 0 faces +z and 90 faces +x.
    expect(scene.props.map((p) => [p.id, p.model, p.rotation, p.color ?? null])).toEqual([
      ["a", "sofa-three-seat", 180, null],
      ["b", "mannequin-tall", 90, "#ef4444"],
      ["c", "mannequin-tall", 270, "#3b82f6"],
      ["d", CRATE, 0, "#a8a29e"],
    ]);
    expect(scene.props[1]).toMatchObject({ pose: "sit", action: "none" });
    expect(scene.props[2]).toMatchObject({ pose: "stand", action: "walk", walkTo: [0, 0] });
    expect(scene.camera).toEqual({ position: [0, 2.2, -6], target: [0, 1, 0.5], fovDeg: 50 });
  });

  it.each([
    ['{"sceneFormatVersion": 3, "props": []}', "场景格式版本 3 不受支持"],
    ['{"name": "空"}', "缺少道具列表"],
    ['{"props": [{"model": "bush", "x": "1", "z": 0}]}', "props[0] 需要数值 x 与 z"],
    ['{"props": [], "camera": {"position": [0, 1], "target": [0, 0, 0]}}', "camera.position 应为 [x, y, z]"],
  ])("refuses %s", (text, message) => {
    expect(() => parseSceneText(text)).toThrow(message);
  });

  it("pulls a camera beyond 100 m back in rather than refusing it", () => {
    const scene = parseSceneText('{"props": [], "camera": {"position": [0, 250, -1e6], "target": [0, 1, 0]}}');
    expect(scene.camera.position).toEqual([0, 100, -100]);
  });

  it("has at least six templates, each read back unchanged and built only of the kit's models", () => {
    expect(SCENE_TEMPLATES.length).toBeGreaterThanOrEqual(6);
    for (const template of SCENE_TEMPLATES) {
      const scene = template.build();
      expect(parseSceneText(JSON.stringify(scene))).toEqual(scene);
      for (const prop of scene.props) expect(KIT_IDS, `${template.name}: ${prop.model}`).toContain(prop.model);
    }
    const ids = new Set(Array.from({ length: 50 }, () => newProp("bush", "灌木").id));
    expect(ids.size).toBe(50);
  });

  it("a walker moves along the shot facing where they go, and stays there facing so", () => {
    const walker: SceneProp = { id: "p", model: "mannequin-tall", label: "甲", x: 0, z: 0, rotation: 180, walkTo: [4, 0], action: "walk", pose: "stand" };
    expect([0, 0.5, 1, 3].map((f) => propSpot(walker, f)[0])).toEqual([0, 2, 4, 4]);
    expect([0, 0.5, 1].map((f) => propHeading(walker, f))).toEqual([180, 90, 90]);
    // Given a pose instead, they hold it where they stand; the walk's end is kept for walking again.
    const posed: SceneProp = { ...walker, action: "none", pose: "wave" };
    expect(propSpot(posed, 1)).toEqual([0, 0]);
    expect(propHeading(posed, 1)).toBe(180);
  });
});
