// The desk shows an imported model by its bounding box: read from the position ranges that a glTF file
// (binary or text) declares for its meshes.

import type { Vec3 } from "../block-world";

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

const GLB_MAGIC = 0x46546c67; // "glTF"
const JSON_CHUNK = 0x4e4f534a; // "JSON"

function gltfJson(bytes: ArrayBuffer): unknown {
  const view = new DataView(bytes);
  if (bytes.byteLength >= 20 && view.getUint32(0, true) === GLB_MAGIC) {
    const chunkLength = view.getUint32(12, true);
    if (view.getUint32(16, true) !== JSON_CHUNK || 20 + chunkLength > bytes.byteLength) return null;
    return JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, 20, chunkLength)));
  }
  return JSON.parse(new TextDecoder().decode(bytes));
}

const triple = (value: unknown): value is Vec3 =>
  Array.isArray(value) && value.length === 3 && value.every((n) => typeof n === "number" && Number.isFinite(n));

/** The union of the meshes' position ranges; null when the file is no glTF or declares none. */
export function gltfBounds(bytes: ArrayBuffer): Bounds | null {
  let gltf: { meshes?: unknown; accessors?: unknown };
  try {
    gltf = (gltfJson(bytes) ?? {}) as typeof gltf;
  } catch {
    return null;
  }
  const accessors = Array.isArray(gltf.accessors) ? gltf.accessors : [];
  const meshes = Array.isArray(gltf.meshes) ? gltf.meshes : [];
  let bounds: Bounds | null = null;
  for (const mesh of meshes) {
    for (const primitive of Array.isArray(mesh?.primitives) ? mesh.primitives : []) {
      const accessor = accessors[primitive?.attributes?.POSITION];
      const min: unknown = accessor?.min;
      const max: unknown = accessor?.max;
      if (!triple(min) || !triple(max)) continue;
      bounds = bounds
        ? { min: bounds.min.map((v, i) => Math.min(v, min[i])) as Vec3, max: bounds.max.map((v, i) => Math.max(v, max[i])) as Vec3 }
        : { min: [...min], max: [...max] };
    }
  }
  return bounds;
}
