// A glTF file the desk keeps must carry everything it needs: the browser store holds one file per import,
// so a text glTF that names outside files (buffers or textures beside it) could never be drawn again and
// is refused, saying so. Binary glTF normally embeds its buffers, but is held to the same rule.

import { UnreadableModel } from "../stage";

const GLB_MAGIC = 0x46546c67; // "glTF"
const JSON_CHUNK = 0x4e4f534a; // "JSON"

export const isGltfName = (name: string) => /\.(gltf|glb)$/i.test(name);

function gltfJson(bytes: ArrayBuffer): unknown {
  const view = new DataView(bytes);
  if (bytes.byteLength >= 20 && view.getUint32(0, true) === GLB_MAGIC) {
    const chunkLength = view.getUint32(12, true);
    if (view.getUint32(16, true) !== JSON_CHUNK || 20 + chunkLength > bytes.byteLength) throw new Error("GLB chunks cut short");
    return JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, 20, chunkLength)));
  }
  return JSON.parse(new TextDecoder().decode(bytes));
}

/** The outside files a glTF names (buffers and images by address other than an embedded data address). */
export function outsideFilesOf(bytes: ArrayBuffer): string[] {
  let gltf: { buffers?: unknown; images?: unknown };
  try {
    gltf = (gltfJson(bytes) ?? {}) as typeof gltf;
  } catch (error) {
    throw new UnreadableModel(error);
  }
  const uris: string[] = [];
  for (const list of [gltf.buffers, gltf.images]) {
    for (const entry of Array.isArray(list) ? list : []) {
      const uri = (entry as { uri?: unknown } | null)?.uri;
      if (typeof uri === "string" && !uri.startsWith("data:")) uris.push(uri);
    }
  }
  return uris;
}

/** Refuses a glTF that names outside files, listing them; other model files pass. */
export function checkSelfContained(bytes: ArrayBuffer, fileName: string): void {
  if (!isGltfName(fileName)) return;
  const outside = outsideFilesOf(bytes);
  if (outside.length === 0) return;
  const listed = outside.slice(0, 5).join("、") + (outside.length > 5 ? ` 等 ${outside.length} 个` : "");
  throw new Error(`${fileName} 引用了外部文件（${listed}），浏览器里只能保存单个文件：请导出为 GLB，或把资源嵌入 GLTF 后再导入`);
}
