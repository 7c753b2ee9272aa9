import { describe, expect, it } from "vitest";
import { gltfBounds } from "./model-bounds";

function glb(json: unknown): ArrayBuffer {
  let text = JSON.stringify(json);
  while (text.length % 4) text += " ";
  const body = new TextEncoder().encode(text);
  const bytes = new Uint8Array(20 + body.length);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, bytes.length, true);
  view.setUint32(12, body.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  bytes.set(body, 20);
  return bytes.buffer;
}

const TWO_MESHES = {
  accessors: [
    { min: [-1, 0, -0.5], max: [1, 2, 0.5] },
    { min: [0, -1, 0], max: [3, 1, 0.25] },
    { min: [0, 0], max: [1, 1] },
  ],
  meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }, { primitives: [{ attributes: { POSITION: 1 } }, { attributes: { POSITION: 2 } }] }],
};

describe("model bounds", () => {
  it("unites the meshes' position ranges, binary or text", () => {
    const expected = { min: [-1, -1, -0.5], max: [3, 2, 0.5] };
    expect(gltfBounds(glb(TWO_MESHES))).toEqual(expected);
    expect(gltfBounds(new TextEncoder().encode(JSON.stringify(TWO_MESHES)).buffer)).toEqual(expected);
  });

  it.each([
    ["no glTF", new TextEncoder().encode("PK\u0003\u0004").buffer],
    ["a binary glTF cut short", glb(TWO_MESHES).slice(0, 40)],
    ["no meshes", glb({ accessors: [] })],
  ])("%s has no bounds", (_, bytes) => {
    expect(gltfBounds(bytes)).toBeNull();
  });
});
