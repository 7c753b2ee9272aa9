import { Box3, Mesh, SkinnedMesh, type Object3D } from "three";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { beforeAll, describe, expect, it } from "vitest";
import { HUMANOID_BONES, KIT_CATEGORIES, MANNEQUIN_CLIPS, type KitCategory, type KitModel } from "../src/desks/stage/kit-manifest";
import { buildKit, type Kit } from "./build";

// What a model of each category may measure (metres): its height, and its largest side.
const SIZES: Record<KitCategory, { height: [number, number]; largest: [number, number] }> = {
  tables: { height: [0.35, 1.2], largest: [0.6, 2.5] },
  chairs: { height: [0.6, 1.3], largest: [0.4, 1.3] },
  sofas: { height: [0.6, 1.2], largest: [0.8, 2.6] },
  beds: { height: [0.5, 2], largest: [1.8, 2.4] },
  shelves: { height: [0.5, 2.4], largest: [0.5, 2.4] },
  doors: { height: [1.9, 2.6], largest: [1.9, 2.6] },
  windows: { height: [0.5, 2], largest: [0.8, 2] },
  walls: { height: [1, 3.2], largest: [1, 3.2] },
  stairs: { height: [1.5, 3.5], largest: [1.5, 4.5] },
  lamps: { height: [0.3, 5.5], largest: [0.3, 5.5] },
  vehicles: { height: [0.8, 3.5], largest: [1.5, 12] },
  trees: { height: [0.5, 6], largest: [0.5, 6] },
  props: { height: [0.005, 1.2], largest: [0.1, 1.2] },
  mannequins: { height: [1.5, 1.95], largest: [1.5, 1.95] },
};

let kit: Kit;
const parsed = new Map<string, { root: Object3D; clips: string[] }>();

beforeAll(async () => {
  kit = await buildKit();
  for (const model of kit.manifest.models) {
    const bytes = kit.files.get(model.file)!;
    const gltf = await new GLTFLoader().parseAsync(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer, "");
    parsed.set(model.id, { root: gltf.scene, clips: gltf.animations.map((clip) => clip.name) });
  }
}, 60_000);

const meshesOf = (root: Object3D) => {
  const meshes: Mesh[] = [];
  root.traverse((o) => (o as Mesh).isMesh && meshes.push(o as Mesh));
  return meshes;
};

describe("the generated model kit", () => {
  it("has at least 40 furniture, set and prop models across every category, and two mannequins", () => {
    const models = kit.manifest.models;
    expect(models.filter((m) => m.category !== "mannequins").length).toBeGreaterThanOrEqual(40);
    expect(models.filter((m) => m.category === "mannequins")).toHaveLength(2);
    for (const category of KIT_CATEGORIES) expect(models.some((m) => m.category === category), category).toBe(true);
    expect(new Set(models.map((m) => m.id)).size).toBe(models.length);
    for (const [sky, file] of Object.entries(kit.manifest.skies)) {
      // OpenEXR's magic number.
      expect([...kit.files.get(file)!.subarray(0, 4)], sky).toEqual([0x76, 0x2f, 0x31, 0x01]);
    }
  });

  it("each model parses, is built of several parts, and its bounds are the file's and fit its category", () => {
    for (const model of kit.manifest.models as KitModel[]) {
      const { root } = parsed.get(model.id)!;
      const meshes = meshesOf(root);
      const primitives = meshes.length;
      expect(primitives, `${model.id} parts`).toBeGreaterThanOrEqual(model.category === "mannequins" ? 2 : 3);
      root.updateMatrixWorld(true);
      const box = new Box3();
      for (const mesh of meshes) {
        mesh.geometry.computeBoundingBox();
        box.union(mesh.geometry.boundingBox!.clone().applyMatrix4(mesh.matrixWorld));
      }
      box.min.toArray().forEach((v, i) => expect(v, `${model.id} min`).toBeCloseTo(model.bounds.min[i], 2));
      box.max.toArray().forEach((v, i) => expect(v, `${model.id} max`).toBeCloseTo(model.bounds.max[i], 2));
      expect(model.bounds.min[1], `${model.id} stands on the ground`).toBeCloseTo(0, 3);
      const size = box.getSize(box.min.clone());
      const limits = SIZES[model.category];
      const largest = Math.max(size.x, size.y, size.z);
      expect(size.y, `${model.id} height`).toBeGreaterThanOrEqual(limits.height[0]);
      expect(size.y, `${model.id} height`).toBeLessThanOrEqual(limits.height[1]);
      expect(largest, `${model.id} size`).toBeGreaterThanOrEqual(limits.largest[0]);
      expect(largest, `${model.id} size`).toBeLessThanOrEqual(limits.largest[1]);
    }
  });

  it("the mannequins are skinned with every humanoid bone and play idle, walk, run and sit", () => {
    for (const model of kit.manifest.models.filter((m) => m.category === "mannequins")) {
      const { root, clips } = parsed.get(model.id)!;
      const skinned = meshesOf(root).filter((m) => (m as SkinnedMesh).isSkinnedMesh) as SkinnedMesh[];
      expect(skinned.length, model.id).toBeGreaterThan(0);
      expect(skinned[0].skeleton.bones.map((b) => b.name)).toEqual([...HUMANOID_BONES]);
      expect(model.bones).toEqual([...HUMANOID_BONES]);
      expect(clips.sort()).toEqual([...MANNEQUIN_CLIPS].sort());
    }
  });
});
