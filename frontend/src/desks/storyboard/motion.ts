// The motion player: the storyboard tool's same-origin frame that plays frames' camera moves one after
// another. The tool sends it what to play and records its canvas; the player says when a run has ended.

import { mix } from "../doc-checks";
import { fromExpectedSender } from "../messages";
import type { View } from "../stage";
import type { StoryFrame } from "./frames";

export const MOTION_READY = "sorn-motion:ready";
export const MOTION_PLAY = "sorn-motion:play";
export const MOTION_ENDED = "sorn-motion:ended";

export interface MotionMessage {
  type: typeof MOTION_READY | typeof MOTION_PLAY | typeof MOTION_ENDED;
  /**
   * A play asks for the run, recorded as MP4 when `record`; the end answers with the video, or with what
   * failed when the recording did.
   */
  payload?: { frames?: StoryFrame[]; runId?: number; record?: boolean; video?: Blob; error?: string };
}

/** Only the tool and its player talk: same origin, and the expected window. */
export function acceptMotionMessage(
  event: { origin: string; source: unknown; data: unknown },
  own: { origin: string; peer: unknown },
): MotionMessage | null {
  if (!fromExpectedSender(event, { origin: own.origin, window: own.peer })) return null;
  const data = event.data as MotionMessage | null;
  if (!data || typeof data !== "object") return null;
  return data.type === MOTION_READY || data.type === MOTION_PLAY || data.type === MOTION_ENDED ? data : null;
}

/** Eased so that a move starts and ends at rest. */
export const ease = (f: number): number => {
  const k = Math.min(1, Math.max(0, f));
  return k * k * (3 - 2 * k);
};

export function viewAt(from: View, to: View, f: number): View {
  const k = ease(f);
  return {
    position: mix(from.position, to.position, k),
    target: mix(from.target, to.target, k),
    fovDeg: (from.fovDeg ?? 50) + ((to.fovDeg ?? from.fovDeg ?? 50) - (from.fovDeg ?? 50)) * k,
  };
}

/** Which frame plays at `seconds` into a run, and how far into it; null once the run is over. */
export function runAt(frames: readonly Pick<StoryFrame, "duration">[], seconds: number): { index: number; fraction: number } | null {
  let start = 0;
  for (let index = 0; index < frames.length; index++) {
    const end = start + frames[index].duration;
    if (seconds < end) return { index, fraction: Math.max(0, (seconds - start) / frames[index].duration) };
    start = end;
  }
  return null;
}
