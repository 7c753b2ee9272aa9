// The main application's side of the pose studio frame: it hands the frame the node's pose each time the
// frame says it is ready, and turns the frame's apply and close messages into node updates. This module
// holds the rules; PoseStudioFrame.tsx wires them to the frame element and the window.

import { fromExpectedSender, type DeskMessage, type IncomingMessage } from "../messages";
import {
  POSE_STUDIO_APPLY,
  POSE_STUDIO_CLOSE,
  POSE_STUDIO_LOAD,
  POSE_STUDIO_READY,
  poseApplyPatch,
  type PoseLoad,
} from "./protocol";

type NodeData = Record<string, unknown>;

export interface PoseStudioHostEffects {
  /** Posts to the frame's window. */
  post(message: DeskMessage): void;
  /** The node's data as it stands now. */
  nodeData(): NodeData;
  update(patch: NodeData): void;
  close(): void;
}

/** `frameWindow` is read on every message: the frame's window exists only once the frame is in the page. */
export function createPoseStudioHost(own: { origin: string; frameWindow: () => unknown }, effects: PoseStudioHostEffects) {
  let ready = false;
  // The pose the frame is to edit: kept, since a studio page that loads again in its frame starts empty
  // and says it is ready again.
  let inHand: PoseLoad | null = null;

  const send = (load: PoseLoad) => effects.post({ type: POSE_STUDIO_LOAD, payload: load });

  return {
    /** Sends the pose to the frame, or keeps it until the frame has loaded. */
    load(load: PoseLoad): void {
      inHand = load;
      if (ready) send(load);
    },

    onMessage(message: IncomingMessage): void {
      if (!fromExpectedSender(message, { origin: own.origin, window: own.frameWindow() })) return;
      const data = message.data as { type?: unknown; payload?: unknown } | null;
      if (!data || typeof data !== "object") return;
      if (data.type === POSE_STUDIO_READY) {
        ready = true;
        if (inHand) send(inHand);
      } else if (data.type === POSE_STUDIO_APPLY) {
        const patch = poseApplyPatch(effects.nodeData(), data.payload);
        if (!patch) return;
        effects.update(patch);
        effects.close();
      } else if (data.type === POSE_STUDIO_CLOSE) {
        effects.close();
      }
    },
  };
}

export type PoseStudioHost = ReturnType<typeof createPoseStudioHost>;
