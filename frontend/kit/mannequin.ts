// The two mannequins: a humanoid skeleton of named bones (T-pose at rest, every bone unrotated), a body of
// rigid wooden segments with ball joints (each segment moved by one bone), and the clips idle, walk, run
// and sit, sampled from simple periodic poses.

import { Accessor, Document, type Node } from "@gltf-transform/core";
import { Euler, Quaternion, type BufferGeometry } from "three";
import { HUMANOID_BONES, HUMANOID_PARENT, MANNEQUIN_CLIPS, type HumanoidBone, type MannequinClip } from "../src/desks/stage/kit-manifest";
import type { MaterialName } from "./materials";
import { ball, box, capsule, cylinder, type Part, type V3 } from "./parts";
import { boundsOf, MaterialTable, type BuiltModel } from "./writer";

export interface Build {
  /** Standing height in metres. */
  height: number;
  /** Half the shoulder width and half the hip width, at 1.75 m. */
  shoulder: number;
  hip: number;
  /** Girth of the limbs and torso, 1 at the reference build. */
  girth: number;
}

/** Where each bone's joint sits at rest, in metres (left is +x, the figure faces +z). */
export function restPositions(build: Build): Record<HumanoidBone, V3> {
  const k = build.height / 1.75;
  const p = (x: number, y: number, z = 0): V3 => [x * k, y * k, z * k];
  const sh = build.shoulder;
  const hip = build.hip;
  const side = (s: 1 | -1) => ({
    shoulder: p(s * 0.04, 1.39),
    upperArm: p(s * sh, 1.39),
    lowerArm: p(s * (sh + 0.28), 1.39),
    hand: p(s * (sh + 0.53), 1.39),
    upperLeg: p(s * hip, 0.9),
    lowerLeg: p(s * hip, 0.48),
    foot: p(s * hip, 0.08),
    toes: p(s * hip, 0.03, 0.12),
  });
  const l = side(1);
  const r = side(-1);
  return {
    hips: p(0, 0.95),
    spine: p(0, 1.05),
    chest: p(0, 1.22),
    neck: p(0, 1.44),
    head: p(0, 1.54),
    leftShoulder: l.shoulder,
    leftUpperArm: l.upperArm,
    leftLowerArm: l.lowerArm,
    leftHand: l.hand,
    rightShoulder: r.shoulder,
    rightUpperArm: r.upperArm,
    rightLowerArm: r.lowerArm,
    rightHand: r.hand,
    leftUpperLeg: l.upperLeg,
    leftLowerLeg: l.lowerLeg,
    leftFoot: l.foot,
    leftToes: l.toes,
    rightUpperLeg: r.upperLeg,
    rightLowerLeg: r.lowerLeg,
    rightFoot: r.foot,
    rightToes: r.toes,
  };
}

interface Segment {
  bone: HumanoidBone;
  part: Part;
}

/** The body: each segment a shaped part moved rigidly by one bone, ball joints in a darker wood. */
function bodySegments(build: Build): Segment[] {
  const at = restPositions(build);
  const k = build.height / 1.75;
  const g = build.girth * k;
  const segments: Segment[] = [
    { bone: "hips", part: ball("pelvis", "body", 0.16 * k, [0, at.hips[1] - 0.03 * k, 0], [(build.hip / 0.09) * 0.95, 0.7 * build.girth, 0.68 * build.girth]) },
    { bone: "spine", part: ball("abdomen", "body", 0.13 * k, [0, at.spine[1] + 0.06 * k, 0], [1.05 * build.girth, 0.9, 0.75 * build.girth]) },
    { bone: "chest", part: ball("chest", "body", 0.17 * k, [0, at.chest[1] + 0.09 * k, 0], [(build.shoulder / 0.18) * 1.05, 1, 0.68 * build.girth]) },
    { bone: "neck", part: cylinder("neck", "body", 0.045 * g, 0.05 * g, 0.12 * k, [0, at.neck[1] + 0.04 * k, 0]) },
    { bone: "head", part: ball("head", "body", 0.1 * k, [0, at.head[1] + 0.11 * k, 0.005 * k], [0.92, 1.18, 1.05]) },
    // A nose shows which way the figure looks.
    { bone: "head", part: ball("nose", "joint", 0.018 * k, [0, at.head[1] + 0.1 * k, 0.105 * k]) },
  ];
  for (const [s, side] of [
    [1, "left"],
    [-1, "right"],
  ] as const) {
    const b = (name: string) => `${side}${name}` as HumanoidBone;
    const upperArm = at[b("UpperArm")];
    const lowerArm = at[b("LowerArm")];
    const hand = at[b("Hand")];
    const upperLeg = at[b("UpperLeg")];
    const lowerLeg = at[b("LowerLeg")];
    const foot = at[b("Foot")];
    segments.push(
      { bone: b("UpperArm"), part: ball(`${side}-shoulder-joint`, "joint", 0.05 * g, upperArm) },
      { bone: b("UpperArm"), part: limb(`${side}-upper-arm`, upperArm, lowerArm, 0.045 * g) },
      { bone: b("LowerArm"), part: ball(`${side}-elbow`, "joint", 0.038 * g, lowerArm) },
      { bone: b("LowerArm"), part: limb(`${side}-forearm`, lowerArm, hand, 0.037 * g) },
      { bone: b("Hand"), part: ball(`${side}-hand`, "body", 0.075 * k, [hand[0] + s * 0.07 * k, hand[1], hand[2]], [1, 0.35, 0.6]) },
      { bone: b("UpperLeg"), part: ball(`${side}-hip-joint`, "joint", 0.065 * g, upperLeg) },
      { bone: b("UpperLeg"), part: limb(`${side}-thigh`, upperLeg, lowerLeg, 0.068 * g) },
      { bone: b("LowerLeg"), part: ball(`${side}-knee`, "joint", 0.05 * g, lowerLeg) },
      { bone: b("LowerLeg"), part: limb(`${side}-shin`, lowerLeg, foot, 0.05 * g) },
      { bone: b("Foot"), part: box(`${side}-foot`, "body", [0.09 * k, 0.075 * k, 0.17 * k], [foot[0], 0.0375 * k, 0.035 * k]) },
      { bone: b("Toes"), part: box(`${side}-toes`, "body", [0.085 * k, 0.045 * k, 0.07 * k], [foot[0], 0.0225 * k, 0.155 * k]) },
    );
  }
  return segments;
}

/** A limb between two joints: a capsule reaching a little into the joint balls at both ends. */
function limb(name: string, from: V3, to: V3, radius: number): Part {
  const length = Math.hypot(to[0] - from[0], to[1] - from[1], to[2] - from[2]);
  const middle: V3 = [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2, (from[2] + to[2]) / 2];
  // At rest arms lie along x and legs along y.
  const alongX = Math.abs(to[0] - from[0]) > Math.abs(to[1] - from[1]);
  return capsule(name, "body", radius, Math.max(0.01, length - radius), middle, alongX ? [0, 0, 90] : undefined);
}

// ---- clips ----

type Pose = Partial<Record<HumanoidBone, V3>> & { lift?: V3 };

const DEG = Math.PI / 180;
const wave = (phase: number, shift = 0) => Math.sin(2 * Math.PI * (phase + shift));

/** Arms hanging at the sides: lowered, swung (about x, + backwards) and the elbow bent forwards. */
function arms(down: number, swingLeft: number, swingRight: number, elbowLeft: number, elbowRight: number): Pose {
  return {
    leftUpperArm: [swingLeft, 0, -down],
    rightUpperArm: [swingRight, 0, down],
    leftLowerArm: [0, -elbowLeft, 0],
    rightLowerArm: [0, elbowRight, 0],
  };
}

/** Legs: the thigh swung (about x, − forwards) and the knee bent (+ backwards), per side. */
function legs(thighLeft: number, thighRight: number, kneeLeft: number, kneeRight: number, footLeft = 0, footRight = 0): Pose {
  return {
    leftUpperLeg: [thighLeft, 0, 0],
    rightUpperLeg: [thighRight, 0, 0],
    leftLowerLeg: [kneeLeft, 0, 0],
    rightLowerLeg: [kneeRight, 0, 0],
    leftFoot: [footLeft, 0, 0],
    rightFoot: [footRight, 0, 0],
  };
}

interface Gait {
  /** Degrees each thigh swings forwards and back, and how far both lean forwards throughout. */
  stride: number;
  reach?: number;
  /** Degrees the body leans forwards. */
  lean: number;
  /** Knee bend at rest and the most it adds while the leg swings through. */
  knee: [number, number];
  foot: number;
  armDown: number;
  armSwing: number;
  elbow: number;
  /** Degrees the hips turn with the stride and the chest turns back against them. */
  twist: number;
  counter: number;
  head: number;
  /** Metres the hips rise and sink twice a stride. */
  bounce: number;
  drop: number;
}

/** A walk or a run: legs and arms swinging in opposition, the hips rising over each step. */
function gait(g: Gait): (phase: number) => Pose {
  return (p) => {
    const s = wave(p);
    const reach = g.reach ?? 0;
    const knee = (shift: number) => g.knee[0] + g.knee[1] * Math.max(0, wave(p, shift + 0.3));
    return {
      ...legs(-g.stride * s - reach, g.stride * s - reach, knee(0), knee(0.5), g.foot * s, -g.foot * s),
      ...arms(g.armDown, g.armSwing * s, -g.armSwing * s, g.elbow, g.elbow),
      spine: [g.lean, g.twist * s, 0],
      chest: [0, -g.counter * s, 0],
      head: [g.head, (g.twist / 2.5) * s, 0],
      lift: [0, g.bounce * Math.abs(Math.cos(2 * Math.PI * p)) - g.drop, 0],
    };
  };
}

export const CLIP_POSES: Record<MannequinClip, { duration: number; frames: number; pose: (phase: number) => Pose }> = {
  idle: {
    duration: 3,
    frames: 25,
    pose: (p) => ({
      ...arms(76, 3, 3, 10 + 2 * wave(p), 10 + 2 * wave(p)),
      ...legs(0, 0, 2, 2),
      chest: [1.5 * wave(p), 0, 0],
      head: [2 * wave(p, 0.25), 6 * wave(p / 1), 0],
      spine: [0, 0, 1.2 * wave(p, 0.5)],
      lift: [0, 0.004 * wave(p), 0],
    }),
  },
  walk: {
    duration: 1.1,
    frames: 25,
    pose: gait({ stride: 26, lean: 3, knee: [6, 38], foot: 8, armDown: 74, armSwing: 22, elbow: 15, twist: 5, counter: 7, head: -2, bounce: 0.02, drop: 0.015 }),
  },
  run: {
    duration: 0.72,
    frames: 19,
    pose: gait({ stride: 42, reach: 8, lean: 14, knee: [20, 80], foot: 12, armDown: 70, armSwing: 45, elbow: 85, twist: 8, counter: 10, head: -10, bounce: 0.05, drop: 0.05 }),
  },
  sit: {
    duration: 3,
    frames: 13,
    pose: (p) => ({
      ...legs(-88, -88, 88, 88),
      // Hands rest on the thighs: arms lowered and swung forwards, elbows bent.
      ...arms(80, -32, -32, 50, 50),
      spine: [-4 + 1.5 * wave(p), 0, 0],
      chest: [1.5 * wave(p), 0, 0],
      head: [4, 5 * wave(p, 0.25), 0],
      lift: [0, -0.43, -0.08],
    }),
  },
};

function quaternionOf([x, y, z]: V3): [number, number, number, number] {
  // Applied z first, then y, then x: an arm is lowered before it swings.
  const q = new Quaternion().setFromEuler(new Euler(x * DEG, y * DEG, z * DEG, "XYZ"));
  return [q.x, q.y, q.z, q.w];
}

// ---- the file ----

function mergeSegments(segments: Segment[], bones: readonly HumanoidBone[]) {
  const byMaterial = new Map<MaterialName, { position: number[]; normal: number[]; joints: number[]; weights: number[]; index: number[] }>();
  for (const { bone, part } of segments) {
    const into = byMaterial.get(part.material) ?? { position: [], normal: [], joints: [], weights: [], index: [] };
    byMaterial.set(part.material, into);
    const geometry: BufferGeometry = part.geometry;
    const start = into.position.length / 3;
    const position = geometry.getAttribute("position");
    const normal = geometry.getAttribute("normal");
    for (let i = 0; i < position.count; i++) {
      into.position.push(position.getX(i), position.getY(i), position.getZ(i));
      into.normal.push(normal.getX(i), normal.getY(i), normal.getZ(i));
      into.joints.push(bones.indexOf(bone), 0, 0, 0);
      into.weights.push(1, 0, 0, 0);
    }
    const index = geometry.getIndex();
    const count = index ? index.count : position.count;
    for (let i = 0; i < count; i++) into.index.push(start + (index ? index.getX(i) : i));
  }
  return byMaterial;
}

export function writeMannequin(id: string, build: Build): BuiltModel & { bones: readonly string[]; clips: readonly string[] } {
  const document = new Document();
  const buffer = document.createBuffer();
  const materials = new MaterialTable(document);
  const rest = restPositions(build);
  const root = document.createNode(id);
  document.createScene(id).addChild(root);

  const nodes = new Map<HumanoidBone, Node>();
  for (const bone of HUMANOID_BONES) {
    const parent = HUMANOID_PARENT[bone];
    const at = rest[bone];
    const from = parent ? rest[parent] : ([0, 0, 0] as V3);
    const node = document.createNode(bone).setTranslation([at[0] - from[0], at[1] - from[1], at[2] - from[2]]);
    (parent ? nodes.get(parent)! : root).addChild(node);
    nodes.set(bone, node);
  }

  const inverseBinds = new Float32Array(HUMANOID_BONES.length * 16);
  HUMANOID_BONES.forEach((bone, i) => {
    const [x, y, z] = rest[bone];
    inverseBinds.set([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1], i * 16);
  });
  const skin = document
    .createSkin(`${id}-skin`)
    .setSkeleton(nodes.get("hips")!)
    .setInverseBindMatrices(document.createAccessor().setType(Accessor.Type.MAT4).setArray(inverseBinds).setBuffer(buffer));
  for (const bone of HUMANOID_BONES) skin.addJoint(nodes.get(bone)!);

  const segments = bodySegments(build);
  const mesh = document.createMesh(`${id}-body`);
  for (const [material, data] of mergeSegments(segments, HUMANOID_BONES)) {
    const accessor = (type: "VEC3" | "VEC4" | "SCALAR", array: Float32Array | Uint16Array | Uint32Array) =>
      document.createAccessor().setType(type).setArray(array).setBuffer(buffer);
    mesh.addPrimitive(
      document
        .createPrimitive()
        .setMaterial(materials.get(material))
        .setAttribute("POSITION", accessor("VEC3", new Float32Array(data.position)))
        .setAttribute("NORMAL", accessor("VEC3", new Float32Array(data.normal)))
        .setAttribute("JOINTS_0", accessor("VEC4", new Uint16Array(data.joints)))
        .setAttribute("WEIGHTS_0", accessor("VEC4", new Float32Array(data.weights)))
        .setIndices(accessor("SCALAR", data.position.length / 3 > 65535 ? new Uint32Array(data.index) : new Uint16Array(data.index))),
    );
  }
  root.addChild(document.createNode(`${id}-body`).setMesh(mesh).setSkin(skin));

  for (const name of MANNEQUIN_CLIPS) {
    const clip = CLIP_POSES[name];
    const times = Array.from({ length: clip.frames }, (_, i) => (clip.duration * i) / (clip.frames - 1));
    const poses = times.map((t) => clip.pose(t / clip.duration));
    const animation = document.createAnimation(name);
    const track = (node: Node, path: "rotation" | "translation", values: number[], type: "VEC3" | "VEC4") => {
      const sampler = document
        .createAnimationSampler()
        .setInput(document.createAccessor().setType("SCALAR").setArray(new Float32Array(times)).setBuffer(buffer))
        .setOutput(document.createAccessor().setType(type).setArray(new Float32Array(values)).setBuffer(buffer))
        .setInterpolation("LINEAR");
      animation.addSampler(sampler).addChannel(document.createAnimationChannel().setTargetNode(node).setTargetPath(path).setSampler(sampler));
    };
    for (const bone of HUMANOID_BONES) {
      if (!poses.some((pose) => pose[bone])) continue;
      track(nodes.get(bone)!, "rotation", poses.flatMap((pose) => quaternionOf(pose[bone] ?? [0, 0, 0])), "VEC4");
    }
    const hips = rest.hips;
    track(nodes.get("hips")!, "translation", poses.flatMap((pose) => [hips[0] + (pose.lift?.[0] ?? 0), hips[1] + (pose.lift?.[1] ?? 0), hips[2] + (pose.lift?.[2] ?? 0)]), "VEC3");
  }

  return { document, bounds: boundsOf(segments.map((s) => s.part.geometry)), parts: segments.length, bones: HUMANOID_BONES, clips: MANNEQUIN_CLIPS };
}

export const MANNEQUINS: Array<{ id: string; name: string; build: Build }> = [
  { id: "mannequin-tall", name: "高个人偶", build: { height: 1.78, shoulder: 0.19, hip: 0.095, girth: 1.05 } },
  { id: "mannequin-slim", name: "纤细人偶", build: { height: 1.64, shoulder: 0.16, hip: 0.1, girth: 0.9 } },
];
