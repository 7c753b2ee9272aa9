import {
  Bone,
  BoxGeometry,
  Float32BufferAttribute,
  Group,
  InstancedMesh,
  Matrix4,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Skeleton,
  SkinnedMesh,
  Uint16BufferAttribute,
  Vector2,
} from "three";
import { describe, expect, it } from "vitest";
import { NO_PICK, ownerOf, pickAt } from "./picking";

function cameraAt(x: number, y: number, z: number, lookAt: [number, number, number]) {
  const camera = new PerspectiveCamera(50, 1, 0.1, 100);
  camera.position.set(x, y, z);
  camera.lookAt(...lookAt);
  camera.updateMatrixWorld();
  return camera;
}

describe("picking by ray", () => {
  const material = new MeshStandardMaterial();
  const blocks = new InstancedMesh(new BoxGeometry(1, 1, 1), material, 3);
  // Instance 1 is turned a quarter about y, so its local +x face looks along world −z.
  const places = [new Matrix4().makeTranslation(-3, 0, 0), new Matrix4().makeRotationY(Math.PI / 2), new Matrix4().makeTranslation(3, 0, 0)];
  places.forEach((m, i) => blocks.setMatrixAt(i, m));
  const groupOfBlocks = new Group();
  groupOfBlocks.add(blocks);
  groupOfBlocks.updateMatrixWorld(true);

  it.each([
    ["the middle instance from the front", cameraAt(0, 0, 5, [0, 0, 0]), 1, [0, 0, 1]],
    ["the right instance from above", cameraAt(3, 6, 0.001, [3, 0, 0]), 2, [0, 1, 0]],
    ["the left instance from its left side", cameraAt(-9, 0, 0, [-3, 0, 0]), 0, [-1, 0, 0]],
  ] as const)("gives the instance and the world normal of %s", (_, camera, instance, normal) => {
    const hit = pickAt(camera, new Vector2(0, 0), [groupOfBlocks]);
    expect(hit?.object).toBe(blocks);
    expect(hit?.instanceId).toBe(instance);
    hit!.normal!.toArray().forEach((n, axis) => expect(n).toBeCloseTo(normal[axis], 6));
  });

  it("skips what is hidden or marked unpickable and gives the nearest of the rest", () => {
    const near = new Mesh(new BoxGeometry(1, 1, 1), material);
    near.position.set(0, 0, 2);
    const helper = new Group();
    helper.userData[NO_PICK] = true;
    const gizmoPart = new Mesh(new BoxGeometry(1, 1, 1), material);
    gizmoPart.position.set(0, 0, 3.5);
    helper.add(gizmoPart);
    const scene = new Group();
    scene.add(groupOfBlocks, near, helper);
    scene.updateMatrixWorld(true);
    const camera = cameraAt(0, 0, 8, [0, 0, 0]);
    expect(pickAt(camera, new Vector2(0, 0), [scene])?.object).toBe(near);
    near.visible = false;
    expect(pickAt(camera, new Vector2(0, 0), [scene])?.object).toBe(blocks);
    expect(pickAt(camera, new Vector2(0.99, 0.99), [scene])).toBeNull();
    expect(ownerOf(gizmoPart, (o) => o === helper)).toBe(helper);
    // Named as the target, the marked group's own objects are picked (joint handles among the helpers).
    expect(pickAt(camera, new Vector2(0, 0), [helper])?.object).toBe(gizmoPart);
    // But never through a hidden parent.
    helper.visible = false;
    expect(pickAt(camera, new Vector2(0, 0), [helper])).toBeNull();
  });

  it("hits a skinned figure where its pose puts it, after a pick in its rest pose", () => {
    // A pole four units tall; the part above y = 1 follows the second bone.
    const geometry = new BoxGeometry(0.2, 4, 0.2, 1, 8, 1).translate(0, 2, 0);
    const position = geometry.getAttribute("position");
    const indices: number[] = [];
    const weights: number[] = [];
    for (let i = 0; i < position.count; i++) {
      indices.push(position.getY(i) > 1.01 ? 1 : 0, 0, 0, 0);
      weights.push(1, 0, 0, 0);
    }
    geometry.setAttribute("skinIndex", new Uint16BufferAttribute(indices, 4));
    geometry.setAttribute("skinWeight", new Float32BufferAttribute(weights, 4));
    const base = new Bone();
    const bend = new Bone();
    bend.position.y = 1;
    base.add(bend);
    const pole = new SkinnedMesh(geometry, material);
    pole.add(base);
    pole.bind(new Skeleton([base, bend]));
    const scene = new Group();
    scene.add(pole);
    scene.updateMatrixWorld(true);
    const camera = cameraAt(-2.8, 1, 8, [-2.8, 1, 0]);
    expect(pickAt(camera, new Vector2(0, 0), [scene])).toBeNull();
    // Bent a quarter turn, the upper part lies along −x at the height of the bend.
    bend.rotation.z = Math.PI / 2;
    scene.updateMatrixWorld(true);
    expect(pickAt(camera, new Vector2(0, 0), [scene])?.object).toBe(pole);
  });
});
