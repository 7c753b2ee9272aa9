import { BoxGeometry, Group, Mesh, MeshStandardMaterial, Texture } from "three";
import { describe, expect, it } from "vitest";
import { disposeObject } from "./dispose";
import { modelKindOf, parseModel, UnreadableModel } from "./loaders";

describe("model files", () => {
  it.each([
    ["chair.glb", "gltf"],
    ["Scene.GLTF", "gltf"],
    ["/kit/models/bed.glb?v=2", "gltf"],
    ["rig.fbx", "fbx"],
  ] as const)("%s is read by the %s loader", (name, kind) => {
    expect(modelKindOf(name)).toBe(kind);
  });

  it.each(["house.obj", "model.glb.txt", "noextension"])("%s is refused with the formats that work", (name) => {
    expect(() => modelKindOf(name)).toThrow(/\.glb、\.gltf、\.fbx/);
  });

  it.each(["damaged.glb", "damaged.gltf", "damaged.fbx"])("%s that does not parse is an unreadable model, its bytes only in the cause", async (name) => {
    const bytes = new TextEncoder().encode("xq\u0007 not a model at all {").buffer;
    const refused = await parseModel(bytes, name).catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(UnreadableModel);
    expect((refused as Error).message).not.toMatch(/xq|not a model/);
  });
});

describe("releasing a replaced scene", () => {
  it("disposes every geometry, material and texture once, shared ones included", () => {
    const released: string[] = [];
    const watch = <T extends { addEventListener(type: "dispose", f: () => void): void }>(thing: T, name: string) => {
      thing.addEventListener("dispose", () => released.push(name));
      return thing;
    };
    const texture = watch(new Texture(), "texture");
    const material = watch(new MeshStandardMaterial({ map: texture }), "material");
    const geometry = watch(new BoxGeometry(), "geometry");
    const root = new Group();
    root.add(new Mesh(geometry, material), new Mesh(geometry, [material, material]));
    disposeObject(root);
    expect(released.sort()).toEqual(["geometry", "material", "texture"]);
  });
});
