// The viewfinder's blocks on the stage: one instanced mesh per colour (one draw call per material), the
// block under a picked instance, and the cell a click on a face or the ground places a block in.

import { BoxGeometry, Group, InstancedMesh, Matrix4, MeshStandardMaterial, Vector3, type Object3D } from "three";
import type { Block, Vec3 } from "./block-world";
import type { Pick } from "./stage";

export interface CellPick {
  /** The block hit, or null for the ground. */
  block: Block | null;
  /** Where a new block goes: beside the face hit, or on the ground cell. */
  place: Vec3;
}

export class BlockMeshes {
  readonly group = new Group();
  private readonly geometry = new BoxGeometry(1, 1, 1);
  private readonly materials = new Map<string, MeshStandardMaterial>();
  private readonly owners = new Map<Object3D, Block[]>();

  constructor() {
    this.group.name = "blocks";
  }

  private material(color: string): MeshStandardMaterial {
    let material = this.materials.get(color);
    if (!material) {
      material = new MeshStandardMaterial({ color, roughness: 0.8 });
      this.materials.set(color, material);
    }
    return material;
  }

  /** Shows exactly `blocks`: the meshes are made again (their instance buffers released), materials kept. */
  update(blocks: readonly Block[]): void {
    for (const mesh of [...this.group.children] as InstancedMesh[]) {
      mesh.removeFromParent();
      mesh.dispose();
    }
    this.owners.clear();
    const byColor = new Map<string, Block[]>();
    for (const block of blocks) byColor.set(block.color, [...(byColor.get(block.color) ?? []), block]);
    const matrix = new Matrix4();
    for (const [color, list] of byColor) {
      const mesh = new InstancedMesh(this.geometry, this.material(color), list.length);
      list.forEach((b, i) => mesh.setMatrixAt(i, matrix.makeTranslation(b.x + 0.5, b.y + 0.5, b.z + 0.5)));
      mesh.instanceMatrix.needsUpdate = true;
      mesh.computeBoundingSphere();
      mesh.castShadow = true;
      mesh.receiveShadow = true;
      this.group.add(mesh);
      this.owners.set(mesh, list);
    }
  }

  /** The block and the neighbouring cell of a picked face, or the ground cell under a picked point. */
  cellOf(pick: Pick): CellPick {
    const list = this.owners.get(pick.object);
    if (list && pick.instanceId !== undefined && pick.normal) {
      const block = list[pick.instanceId];
      const n = pick.normal.clone().round();
      return { block, place: [block.x + n.x, block.y + n.y, block.z + n.z] };
    }
    return { block: null, place: [Math.floor(pick.point.x), 0, Math.floor(pick.point.z)] };
  }

  /** The middle of the blocks and how far they reach from it, for the sun's shadows. */
  extent(blocks: readonly Block[]): { centre: Vector3; radius: number } {
    if (blocks.length === 0) return { centre: new Vector3(), radius: 20 };
    const min = new Vector3(Infinity, Infinity, Infinity);
    const max = new Vector3(-Infinity, -Infinity, -Infinity);
    for (const b of blocks) {
      min.min(new Vector3(b.x, b.y, b.z));
      max.max(new Vector3(b.x + 1, b.y + 1, b.z + 1));
    }
    const centre = min.clone().add(max).multiplyScalar(0.5);
    return { centre, radius: Math.min(120, max.distanceTo(min) / 2 + 6) };
  }

  dispose(): void {
    this.update([]);
    this.geometry.dispose();
    for (const material of this.materials.values()) material.dispose();
    this.materials.clear();
  }
}
