// Rig files the check pages make for themselves, so that the import road runs on a real file: the kit
// mannequin renamed to another convention's bone names, and a creature that is no person at all, each
// written as a GLB by three's exporter.

import { Bone, CylinderGeometry, Float32BufferAttribute, Group, MeshStandardMaterial, Skeleton, SkinnedMesh, Uint16BufferAttribute, type Object3D } from "three";
import { GLTFExporter } from "three/addons/exporters/GLTFExporter.js";
import { loadKitModel, type HumanoidBone } from "../../stage";

const MIXAMO: Record<string, string> = {
  hips: "Hips",
  spine: "Spine",
  chest: "Spine2",
  neck: "Neck",
  head: "Head",
  Shoulder: "Shoulder",
  UpperArm: "Arm",
  LowerArm: "ForeArm",
  Hand: "Hand",
  UpperLeg: "UpLeg",
  LowerLeg: "Leg",
  Foot: "Foot",
  Toes: "ToeBase",
};

/** Our joint's name as Mixamo writes it ("mixamorig:LeftForeArm"). */
export function mixamoName(joint: HumanoidBone): string {
  const side = joint.startsWith("left") ? "Left" : joint.startsWith("right") ? "Right" : "";
  const part = side ? joint.replace(/^(left|right)/, "") : joint;
  return `mixamorig:${side}${MIXAMO[part]}`;
}

async function glb(root: Object3D): Promise<ArrayBuffer> {
  root.updateMatrixWorld(true);
  const written = await new GLTFExporter().parseAsync(root, { binary: true });
  if (!(written instanceof ArrayBuffer)) throw new Error("导出的不是 GLB");
  return written;
}

/** The slim kit mannequin with Mixamo's bone names, without its clips, as a GLB file. */
export async function mixamoFigureGlb(): Promise<ArrayBuffer> {
  const { root } = await loadKitModel("mannequin-slim");
  root.traverse((object) => {
    if ((object as Bone).isBone) object.name = mixamoName(object.name as HumanoidBone);
  });
  root.animations = [];
  return glb(root);
}

/** A five-bone tentacle, skinned: a rig with no arms or legs, as a GLB file. */
export async function tentacleGlb(): Promise<ArrayBuffer> {
  const segments = 5;
  const length = 0.4;
  const geometry = new CylinderGeometry(0.06, 0.12, length * segments, 12, segments * 4).translate(0, (length * segments) / 2, 0);
  const position = geometry.getAttribute("position");
  const indices: number[] = [];
  const weights: number[] = [];
  for (let i = 0; i < position.count; i++) {
    indices.push(Math.min(segments - 1, Math.floor(position.getY(i) / length)), 0, 0, 0);
    weights.push(1, 0, 0, 0);
  }
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(indices, 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(weights, 4));
  const bones = Array.from({ length: segments }, (_, i) => {
    const bone = new Bone();
    bone.name = i === 0 ? "Bone" : `Bone.${String(i).padStart(3, "0")}`;
    bone.position.y = i === 0 ? 0 : length;
    return bone;
  });
  bones.reduce((parent, bone) => (parent.add(bone), bone));
  const mesh = new SkinnedMesh(geometry, new MeshStandardMaterial({ color: "#7c3aed" }));
  mesh.name = "tentacle";
  mesh.add(bones[0]);
  mesh.bind(new Skeleton(bones));
  const root = new Group();
  root.name = "creature";
  root.add(mesh);
  return glb(root);
}
