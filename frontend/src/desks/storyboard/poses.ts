// The storyboard desk's poses for its mannequin people, in one place: which poses a person can take and
// how a pose sets the figure's bones. A pose is a moment of one of the mannequin's clips with a few
// joints turned on top (in degrees, about the bone's own axes in the T-pose); lying down turns the whole
// figure onto its back.

import { Euler, type Object3D } from "three";
import type { Character, HumanoidBone, MannequinClip } from "../stage";

export const POSE_NAMES = ["stand", "sit", "lie", "point", "wave"] as const;
export type PoseName = (typeof POSE_NAMES)[number];
export const DEFAULT_POSE: PoseName = "stand";

export const POSE_LABELS: Record<PoseName, string> = { stand: "站", sit: "坐", lie: "躺", point: "指向", wave: "挥手" };

export const isPoseName = (v: unknown): v is PoseName => (POSE_NAMES as readonly unknown[]).includes(v);

interface PoseSpec {
  clip: MannequinClip;
  at: number;
  joints?: Partial<Record<HumanoidBone, [number, number, number]>>;
  lying?: boolean;
}

const POSES: Record<PoseName, PoseSpec> = {
  stand: { clip: "idle", at: 0 },
  sit: { clip: "sit", at: 0 },
  lie: { clip: "idle", at: 0, lying: true },
  // The right arm (along −x at rest) swung forwards to point ahead.
  point: { clip: "idle", at: 0, joints: { rightUpperArm: [0, 85, 0], rightLowerArm: [0, 0, 0] } },
  // The right arm raised with the forearm up.
  wave: { clip: "idle", at: 0, joints: { rightUpperArm: [0, 0, -75], rightLowerArm: [0, 0, -70] } },
};

const DEG = Math.PI / 180;

/** Lying on the back: the figure turned a quarter about x and raised by its depth. */
const LYING_TILT = -Math.PI / 2;
const LYING_LIFT = 0.12;

/** Sets the figure in `pose`; `body` is the object that carries the whole figure (turned when lying). */
export function applyPose(character: Character, body: Object3D, pose: PoseName): void {
  const spec = POSES[pose];
  character.poseAt(spec.clip, spec.at);
  for (const [name, [x, y, z]] of Object.entries(spec.joints ?? {})) {
    character.bone(name)?.quaternion.setFromEuler(new Euler(x * DEG, y * DEG, z * DEG, "XYZ"));
  }
  body.rotation.x = spec.lying ? LYING_TILT : 0;
  body.position.y = spec.lying ? LYING_LIFT : 0;
}

/** Plays a clip at `seconds` with the figure upright. */
export function applyClip(character: Character, body: Object3D, clip: MannequinClip, seconds: number): void {
  character.poseAt(clip, seconds);
  body.rotation.x = 0;
  body.position.y = 0;
}
