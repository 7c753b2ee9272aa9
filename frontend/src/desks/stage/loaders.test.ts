import { BoxGeometry, Group, Mesh, MeshStandardMaterial, Texture } from "three";
import { describe, expect, it } from "vitest";
import { disposeObject } from "./dispose";
import { modelKindOf } from "./loaders";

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
