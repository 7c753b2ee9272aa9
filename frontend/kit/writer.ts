// Turns a model's parts into a glTF document: one node and mesh per part (so the file keeps the model's
// structure), materials shared by name, the model standing on y = 0 and centred on its footprint.

import { Accessor, Document, type Material, type Node, type Primitive } from "@gltf-transform/core";
import { Box3, Color, type BufferGeometry } from "three";
import { MATERIALS, type MaterialName } from "./materials";
import type { Part, V3 } from "./parts";

export interface Bounds {
  min: V3;
  max: V3;
}

export interface BuiltModel {
  document: Document;
  bounds: Bounds;
  parts: number;
}

const round = (n: number) => Math.round(n * 1000) / 1000;

export function boundsOf(geometries: readonly BufferGeometry[]): Bounds {
  const box = new Box3();
  for (const geometry of geometries) {
    geometry.computeBoundingBox();
    box.union(geometry.boundingBox!);
  }
  return { min: box.min.toArray().map(round) as V3, max: box.max.toArray().map(round) as V3 };
}

/** Materials of one document, each made once. */
export class MaterialTable {
  private readonly made = new Map<MaterialName, Material>();

  constructor(private readonly document: Document) {}

  get(name: MaterialName): Material {
    let material = this.made.get(name);
    if (!material) {
      const spec: { color: string; roughness: number; metalness?: number; opacity?: number; emissive?: boolean } = MATERIALS[name];
      // glTF colours are linear; three's Color converts from the sRGB we write them in.
      const linear = new Color(spec.color).toArray() as V3;
      material = this.document
        .createMaterial(name)
        .setBaseColorFactor([...linear, spec.opacity ?? 1])
        .setRoughnessFactor(spec.roughness)
        .setMetallicFactor(spec.metalness ?? 0);
      if (spec.opacity !== undefined && spec.opacity < 1) material.setAlphaMode("BLEND").setDoubleSided(true);
      if (spec.emissive) material.setEmissiveFactor(linear);
      this.made.set(name, material);
    }
    return material;
  }
}

/** A primitive of a geometry's positions, normals and triangles (no texture coordinates: we use none). */
export function primitiveOf(document: Document, geometry: BufferGeometry, material: Material): Primitive {
  const buffer = document.getRoot().listBuffers()[0] ?? document.createBuffer();
  const position = geometry.getAttribute("position");
  if (!geometry.getAttribute("normal")) geometry.computeVertexNormals();
  const normal = geometry.getAttribute("normal");
  const primitive = document
    .createPrimitive()
    .setMaterial(material)
    .setAttribute("POSITION", document.createAccessor().setType(Accessor.Type.VEC3).setArray(new Float32Array(position.array)).setBuffer(buffer))
    .setAttribute("NORMAL", document.createAccessor().setType(Accessor.Type.VEC3).setArray(new Float32Array(normal.array)).setBuffer(buffer));
  const index = geometry.getIndex();
  const indices = index ? Array.from(index.array) : Array.from({ length: position.count }, (_, i) => i);
  const array = position.count > 65535 ? new Uint32Array(indices) : new Uint16Array(indices);
  primitive.setIndices(document.createAccessor().setType(Accessor.Type.SCALAR).setArray(array).setBuffer(buffer));
  return primitive;
}

/** Moves every part so that the model stands on y = 0, centred on x and z. */
export function standOnGround(parts: readonly Part[]): void {
  const { min, max } = boundsOf(parts.map((p) => p.geometry));
  const dx = -(min[0] + max[0]) / 2;
  const dz = -(min[2] + max[2]) / 2;
  for (const part of parts) part.geometry.translate(dx, -min[1], dz);
}

export function writeModel(id: string, parts: Part[]): BuiltModel {
  if (parts.length === 0) throw new Error(`${id}: a model needs parts`);
  standOnGround(parts);
  const document = new Document();
  document.createBuffer();
  const materials = new MaterialTable(document);
  const root: Node = document.createNode(id);
  document.createScene(id).addChild(root);
  const names = new Map<string, number>();
  for (const part of parts) {
    // Parts keep their names; repeated names are numbered so each node is found by its own.
    const seen = (names.get(part.name) ?? 0) + 1;
    names.set(part.name, seen);
    const name = seen > 1 ? `${part.name}-${seen}` : part.name;
    const mesh = document.createMesh(name).addPrimitive(primitiveOf(document, part.geometry, materials.get(part.material)));
    root.addChild(document.createNode(name).setMesh(mesh));
  }
  return { document, bounds: boundsOf(parts.map((p) => p.geometry)), parts: parts.length };
}
