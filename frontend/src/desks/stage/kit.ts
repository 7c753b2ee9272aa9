// Our generated model kit as the pages see it: the manifest, a kit model loaded for one placement, and
// the addresses of the kit's files (models, mannequins, skies).

import { Color, type Material, type Mesh, type Object3D } from "three";
import { KIT_FOLDER, KIT_MANIFEST, type KitManifest, type KitModel } from "./kit-manifest";
import { loadModel, type LoadedModel } from "./loaders";

/** The address of a kit file, from the site's root (every page, at any depth, reaches the same folder). */
export function kitUrl(file: string): string {
  return `/${KIT_FOLDER}/${file}`;
}

let manifest: Promise<KitManifest> | null = null;

export function loadKitManifest(): Promise<KitManifest> {
  manifest ??= fetch(kitUrl(KIT_MANIFEST)).then(async (reply) => {
    if (!reply.ok) throw new Error(`模型库清单读取失败（HTTP ${reply.status}）`);
    return (await reply.json()) as KitManifest;
  });
  manifest.catch(() => (manifest = null));
  return manifest;
}

export async function kitModel(id: string): Promise<KitModel> {
  const found = (await loadKitManifest()).models.find((model) => model.id === id);
  if (!found) throw new Error(`模型库里没有 ${id}`);
  return found;
}

/** A kit model for one placement: shadows cast and received, named by its id. */
export async function loadKitModel(id: string): Promise<LoadedModel & { entry: KitModel }> {
  const entry = await kitModel(id);
  const model = await loadModel(kitUrl(entry.file));
  model.root.name = entry.id;
  model.root.userData.kitId = entry.id;
  model.root.traverse((object) => {
    if ((object as Mesh).isMesh) {
      object.castShadow = true;
      object.receiveShadow = true;
    }
  });
  return { ...model, entry };
}

/** Gives the materials named `materialName` below `root` a colour of their own (copies, not the cache's). */
export function tintMaterials(root: Object3D, materialName: string, color: string): void {
  const copies = new Map<Material, Material>();
  root.traverse((object) => {
    const mesh = object as Mesh;
    if (!mesh.isMesh) return;
    const swap = (material: Material) => {
      if (material.name !== materialName) return material;
      let copy = copies.get(material);
      if (!copy) {
        copy = material.clone();
        (copy as Material & { color?: Color }).color?.set(color);
        copies.set(material, copy);
      }
      return copy;
    };
    mesh.material = Array.isArray(mesh.material) ? mesh.material.map(swap) : swap(mesh.material);
  });
}
