// What passes between the pose studio frame and the main application that hosts it, and what a
// pose-studio node keeps once a pose is applied.

export const POSE_STUDIO_READY = "pose-studio-ready";
export const POSE_STUDIO_LOAD = "pose-studio-load";
export const POSE_STUDIO_APPLY = "pose-studio-apply";
export const POSE_STUDIO_CLOSE = "pose-studio-close";

/** The studio's page as the main application frames it; `embedded` shows its apply and cancel buttons. */
export const POSE_STUDIO_URL = "/pose-studio/editor/freepose.html?embedded=1";
export const POSE_STUDIO_SANDBOX = "allow-same-origin allow-scripts allow-downloads allow-modals";

export const POSE_RECORD_VERSION = 3;
export const POSE_RECORD_KIND = "tarnis-pose-studio";

/** What the studio starts from: the node's saved editor state (or null), its extra prompt and image count. */
export interface PoseLoad {
  pose: unknown;
  extraPrompt: string;
  imageCount: number;
}

/** What the studio hands back when the user applies a pose. */
export interface PoseApply {
  editor: unknown;
  poseReference: string;
  personCount: number;
  poseImageWidth: number;
  poseImageHeight: number;
  extraPrompt: string;
}

export interface PoseRecord {
  version: typeof POSE_RECORD_VERSION;
  kind: typeof POSE_RECORD_KIND;
  editor: unknown;
  poseReference: string;
}

type NodeData = Record<string, unknown>;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The node's applied pose, or null when it has none (or one this editor did not write). */
export function poseRecordOf(data: NodeData): PoseRecord | null {
  const pose = data.pose;
  if (!isObject(pose) || pose.kind !== POSE_RECORD_KIND || typeof pose.poseReference !== "string") return null;
  return pose as unknown as PoseRecord;
}

export const DEFAULT_IMAGE_COUNT = 1;

/**
 * A load of `pose` with the prompt and image count read from `fields` (a node's data or a load message's
 * payload); what is missing or garbled takes the default.
 */
export function poseLoadWith(pose: unknown, fields: NodeData): PoseLoad {
  return {
    pose: pose ?? null,
    extraPrompt: typeof fields.extraPrompt === "string" ? fields.extraPrompt : "",
    imageCount: finite(fields.imageCount) ? fields.imageCount : DEFAULT_IMAGE_COUNT,
  };
}

/** What the studio starts from for a node: the editor state of its applied pose, if this editor wrote it. */
export function poseLoadOf(data: NodeData): PoseLoad {
  return poseLoadWith(poseRecordOf(data)?.editor, data);
}

/**
 * The node's new fields for an applied pose, or null when the message carries no pose reference (the
 * editor then stays open). Fields the message leaves out or garbles keep the node's previous values.
 */
export function poseApplyPatch(previous: NodeData, payload: unknown): NodeData | null {
  if (!isObject(payload) || typeof payload.poseReference !== "string") return null;
  const pose: PoseRecord = {
    version: POSE_RECORD_VERSION,
    kind: POSE_RECORD_KIND,
    editor: payload.editor ?? null,
    poseReference: payload.poseReference,
  };
  return {
    pose,
    personCount: finite(payload.personCount) ? payload.personCount : 0,
    poseImageWidth: finite(payload.poseImageWidth) ? payload.poseImageWidth : previous.poseImageWidth,
    poseImageHeight: finite(payload.poseImageHeight) ? payload.poseImageHeight : previous.poseImageHeight,
    extraPrompt: typeof payload.extraPrompt === "string" ? payload.extraPrompt : previous.extraPrompt,
  };
}
