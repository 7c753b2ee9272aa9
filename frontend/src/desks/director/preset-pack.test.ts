import { describe, expect, it } from "vitest";
import { emptyDoc, type DirectorDoc } from "./doc";
import { crc32, packPreset, unpackPreset, type ScenePreset } from "./preset-pack";

const doc: DirectorDoc = {
  ...emptyDoc(),
  characters: [
    {
      id: "c1",
      name: "甲",
      figure: { kind: "kit", id: "mannequin-tall", color: "#3b82f6" },
      position: [1, 0, -2],
      yaw: 90,
      pose: { joints: { rightUpperArm: [0, 0, -0.5, 0.866] }, lift: [0, -0.43, -0.08] },
      clip: null,
    },
  ],
  props: [{ id: "p1", kitId: "coffee-mug", name: "马克杯", position: [0, 0, 0], yaw: 0, scale: 1, mount: { characterId: "c1", point: "rightHand" } }],
};
const preset: ScenePreset = { id: "talk", name: "咖啡馆对话", doc };

/** A copy of the packed preset with one change. */
function altered(change: (bytes: Uint8Array) => Uint8Array | void): Uint8Array {
  const bytes = packPreset(preset).slice();
  return change(bytes) ?? bytes;
}

describe("scene preset packing", () => {
  it("packs a preset so that it reads back whole, and not as plain text", () => {
    const packed = packPreset(preset);
    expect(unpackPreset(packed)).toEqual({ ...preset, doc: { ...doc, characters: [{ ...doc.characters[0], pose: { ...doc.characters[0].pose, joints: { rightUpperArm: expect.anything() } } }] } });
    const turn = unpackPreset(packed).doc.characters[0].pose.joints.rightUpperArm!;
    turn.forEach((n, i) => expect(n).toBeCloseTo([0, 0, -0.5, 0.866][i], 3));
    const asText = new TextDecoder("latin1").decode(packed);
    expect(asText).not.toContain("mannequin");
    expect(asText).not.toContain("characters");
    // The same preset packs the same (the build is reproducible).
    expect(packPreset(preset)).toEqual(packed);
  });

  it.each([
    ["a file of another kind", () => new TextEncoder().encode('{"name":"not packed"}'), "不是导演台的场景预设文件"],
    ["a later format", () => altered((b) => void (b[4] = 2)), "场景预设的格式版本 2 不支持"],
    ["a cut file", () => altered((b) => b.slice(0, b.length - 5)), "场景预设文件不完整或已损坏"],
    ["one byte changed", () => altered((b) => void (b[40] ^= 0x10)), "场景预设文件已损坏（校验不符）"],
    ["an empty file", () => new Uint8Array(), "不是导演台的场景预设文件"],
  ])("refuses %s", (_, bytes, message) => {
    expect(() => unpackPreset(bytes())).toThrow(message);
  });

  it("refuses a whole file whose scene is not a scene, naming the fault", () => {
    const broken = { ...preset, doc: { ...doc, cameras: [{ id: "k", name: "机位", position: [0, 1], target: [0, 0, 0] }] } as unknown as DirectorDoc };
    expect(() => unpackPreset(packPreset(broken))).toThrow("cameras[0].position 应为 [x, y, z]");
  });

  it("checks with the standard CRC-32", () => {
    expect(crc32(new TextEncoder().encode("123456789"))).toBe(0xcbf43926);
  });
});
