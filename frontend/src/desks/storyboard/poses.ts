// The storyboard desk's poses for its mannequin people: the shared pose presets a scene can name (the
// names its scenes have always used); the actions play the mannequins' clips instead.

import { isStandingPose, posePreset, presetPose, type Character, type SemanticPose } from "../stage";

export const POSE_NAMES = ["stand", "sit", "lie", "point", "wave"] as const;
export type PoseName = (typeof POSE_NAMES)[number];
export const DEFAULT_POSE: PoseName = "stand";

export const POSE_LABELS: Record<PoseName, string> = { stand: "站", sit: "坐", lie: "躺", point: "指向", wave: "挥手" };

export const isPoseName = (v: unknown): v is PoseName => (POSE_NAMES as readonly unknown[]).includes(v);

const POSES = Object.fromEntries(POSE_NAMES.map((name) => [name, presetPose(posePreset(name)!)])) as Record<PoseName, SemanticPose>;

/** Puts the figure in `pose` (a clip it was playing stops). */
export function applyPose(character: Character, pose: PoseName): void {
  character.hold(POSES[pose]);
}

/** Whether a person stands on its feet: neither seated nor lying, nor playing the seated clip. */
export function onItsFeet(person: { pose?: PoseName; action?: string }): boolean {
  const action = person.action ?? "none";
  return action === "none" ? isStandingPose(POSES[person.pose ?? DEFAULT_POSE]) : action !== "sit";
}
