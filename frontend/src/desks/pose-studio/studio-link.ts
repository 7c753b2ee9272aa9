// The studio's side of the exchange with the main application: it says when it is ready, takes the pose
// to start from only from the window that frames it, and hands back an applied pose or a cancel.

import { fromExpectedSender, type DeskMessage, type IncomingMessage } from "../messages";
import {
  POSE_STUDIO_APPLY,
  POSE_STUDIO_CLOSE,
  POSE_STUDIO_LOAD,
  POSE_STUDIO_READY,
  poseLoadWith,
  type PoseApply,
  type PoseLoad,
} from "./protocol";

export interface StudioLinkEffects {
  post(message: DeskMessage): void;
  onLoad(load: PoseLoad): void;
}

export function createStudioLink(own: { origin: string; parent: unknown }, effects: StudioLinkEffects) {
  return {
    ready: () => effects.post({ type: POSE_STUDIO_READY }),
    apply: (pose: PoseApply) => effects.post({ type: POSE_STUDIO_APPLY, payload: pose }),
    cancel: () => effects.post({ type: POSE_STUDIO_CLOSE }),

    onMessage(message: IncomingMessage): void {
      if (!fromExpectedSender(message, { origin: own.origin, window: own.parent })) return;
      const data = message.data as { type?: unknown; payload?: Record<string, unknown> } | null;
      if (!data || typeof data !== "object" || data.type !== POSE_STUDIO_LOAD) return;
      // The message carries the editor state itself, not the node's pose record.
      const payload = data.payload ?? {};
      effects.onLoad(poseLoadWith(payload.pose, payload));
    },
  };
}
