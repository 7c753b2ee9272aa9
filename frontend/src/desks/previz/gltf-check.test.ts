import { describe, expect, it } from "vitest";
import { UnreadableModel } from "../stage";
import { checkSelfContained, outsideFilesOf } from "./gltf-check";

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

const text = (json: unknown) => new TextEncoder().encode(JSON.stringify(json)).buffer as ArrayBuffer;

describe("self-contained glTF", () => {
  it.each([
    ["a text glTF with embedded buffers and images", "scene.gltf", text({ buffers: [{ uri: "data:application/octet-stream;base64,AAAA" }], images: [{ bufferView: 0 }] }), []],
    ["a text glTF naming a buffer and a texture beside it", "scene.gltf", text({ buffers: [{ uri: "scene.bin" }], images: [{ uri: "wood.png" }] }), ["scene.bin", "wood.png"]],
    ["a binary glTF with its own chunk", "chair.glb", glb({ buffers: [{ byteLength: 4 }] }), []],
  ])("%s", (_, name, bytes, outside) => {
    expect(outsideFilesOf(bytes)).toEqual(outside);
    if (outside.length === 0) expect(() => checkSelfContained(bytes, name)).not.toThrow();
    else expect(() => checkSelfContained(bytes, name)).toThrow(`${name} 引用了外部文件（scene.bin、wood.png）`);
  });

  it("refuses what is no glTF at all as an unreadable model, and lets other model types through", () => {
    const damaged = [
      ["cut short", "broken.gltf", text({ asset: 1 }).slice(0, 6)],
      ["random bytes", "noise.glb", new Uint8Array(64).map((_, i) => (i * 97 + 13) % 256).buffer],
      ["a GLB whose chunk runs past its end", "short.glb", glb({ asset: 1 }).slice(0, 24)],
    ] as const;
    for (const [what, name, bytes] of damaged) expect(() => checkSelfContained(bytes, name), what).toThrow(UnreadableModel);
    expect(() => checkSelfContained(new ArrayBuffer(8), "rig.fbx")).not.toThrow();
  });
});
