// Releasing what a replaced scene held on the graphics card: geometries, materials and their textures.
// Objects shared with a loader's cache are released too; three.js uploads them again if drawn later.

import type { Material, Object3D, Texture } from "three";

function texturesOf(material: Material): Texture[] {
  const found: Texture[] = [];
  for (const value of Object.values(material)) {
    if (value && typeof value === "object" && (value as Texture).isTexture) found.push(value as Texture);
  }
  return found;
}

/** Disposes every geometry, material and texture below `root` (each once), and skeletons' bone textures. */
export function disposeObject(root: Object3D): void {
  const seen = new Set<{ dispose(): void }>();
  const release = (thing: { dispose(): void } | null | undefined) => {
    if (!thing || seen.has(thing)) return;
    seen.add(thing);
    thing.dispose();
  };
  root.traverse((object) => {
    const mesh = object as Object3D & {
      geometry?: { dispose(): void };
      material?: Material | Material[];
      skeleton?: { dispose(): void };
      isInstancedMesh?: boolean;
    };
    // An instanced mesh holds its instances' matrices on the card as well.
    if (mesh.isInstancedMesh) release(mesh as unknown as { dispose(): void });
    release(mesh.geometry);
    for (const material of Array.isArray(mesh.material) ? mesh.material : mesh.material ? [mesh.material] : []) {
      for (const texture of texturesOf(material)) release(texture);
      release(material);
    }
    release(mesh.skeleton);
  });
}
