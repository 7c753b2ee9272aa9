// Jimeng generations as canvas nodes. A generation is placed as a node of the canvas's own type for its
// kind as soon as its submission exists, carrying the submission's id; the node is filled with what the
// generation made when it ends. A node still carrying an unfinished submission is what a later session
// resumes, so a page closed mid-generation loses nothing.

import { payloadOf } from "../account/relay-replies";
import { PRODUCT_OFFSET_X, imageOf, type GraphNode } from "../canvas/nodes/graph";
import { localPathOf } from "../canvas/nodes/media-url";
import type { InsertedNode } from "../canvas/nodes/asset-saved";
import type { JimengChainError } from "./chain";

/** The canvas node type each Jimeng kind lands as. */
export const JIMENG_NODE_TYPES: Record<string, string> = {
  image: "imageNode",
  video: "videoGeneratorNode",
  audio: "aiVoiceGenerationNode",
};

export const nodeTypeFor = (kind: string) => JIMENG_NODE_TYPES[kind] ?? "imageNode";

// A node in one of these states waits for nothing any more.
const SETTLED = ["succeeded", "failed"];

const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

/** The submission a node still waits for; null when it names none or has settled. */
function awaitedSubmission(node: GraphNode): string | null {
  const id = text(node.data?.jimengSubmitId);
  return id && !SETTLED.includes(String(node.data.jimengStatus ?? "")) ? id : null;
}

/** Submissions the canvas's nodes still wait for. */
export function waitingSubmitIds(nodes: readonly GraphNode[]): Set<string> {
  const ids = new Set<string>();
  for (const node of nodes) {
    const id = awaitedSubmission(node);
    if (id) ids.add(id);
  }
  return ids;
}

/** The nodes waiting for one submission. */
export function nodesWaitingFor(nodes: readonly GraphNode[], submitId: string): GraphNode[] {
  return nodes.filter((node) => awaitedSubmission(node) === submitId);
}

/** The local file of a canvas node's image, which Jimeng can take as a source; null when it has none. */
export function sourceImageFile(node: GraphNode): string | null {
  const image = imageOf(node);
  return image === null ? null : localPathOf(image);
}

export interface PlacedGeneration {
  kind: string;
  prompt: string;
  submitId: string;
  /** The node on the Jimeng side. */
  jimengNodeId: string;
  /** The canvas node the source image came from. */
  source?: GraphNode;
  id: string;
}

/** Where a generation's node is wanted: beside its source, else where the user looks. */
export const generationSpot = (source: GraphNode | undefined) =>
  source ? { x: source.position.x + PRODUCT_OFFSET_X, y: source.position.y } : undefined;

/** The node a generation is placed as, waiting for its submission. */
export function generationNode(generation: PlacedGeneration): InsertedNode {
  const { source } = generation;
  return {
    id: generation.id,
    type: nodeTypeFor(generation.kind),
    data: {
      prompt: generation.prompt,
      jimengKind: generation.kind,
      jimengSubmitId: generation.submitId,
      jimengNodeId: generation.jimengNodeId,
      jimengStatus: "submitted",
      ...(source ? { sourceNodeId: source.id } : {}),
    },
  };
}

/** The path a download reply names: its own `path`, else one inside `data`. */
export function downloadedPath(reply: unknown): string | null {
  const inner = payloadOf(reply);
  return text((reply as Record<string, unknown> | null)?.path) ?? text(inner.path) ?? text(inner.file);
}

/**
 * What a finished generation puts on its node: the first downloaded file in the field the node's editor
 * shows (an image stored with its preview through `storeImage`), and the submission marked succeeded.
 */
export async function finishedData(
  kind: string,
  result: { resourceIds: string[]; files: unknown[] },
  storeImage: (source: string) => Promise<Record<string, unknown>>,
): Promise<Record<string, unknown>> {
  const file = result.files.map(downloadedPath).find((path) => path !== null) ?? null;
  const media: Record<string, unknown> =
    file === null ? {} : kind === "video" ? { videoUrl: file } : kind === "audio" ? { audioUrl: file } : await storeImage(file);
  return { ...media, jimengStatus: "succeeded", jimengResourceIds: result.resourceIds, jimengError: "" };
}

/**
 * What a failed generation puts on its node. A wait that ran out of time, or a run waiting for a higher
 * ceiling, leaves the submission open: the node keeps waiting, and the next session resumes it.
 */
export function failedData(error: JimengChainError): Record<string, unknown> {
  const open = error.kind === "recoverable" || error.kind === "pendingApproval";
  return { jimengStatus: open ? error.kind : "failed", jimengError: error.message };
}
