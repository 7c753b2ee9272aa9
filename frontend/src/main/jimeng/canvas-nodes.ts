// Jimeng generations as canvas nodes. A generation is placed as a node of the canvas's own type for its
// kind as soon as its submission exists, carrying the submission's id; the node is filled with what the
// generation made when it ends. A node still carrying an unfinished submission is what a later session
// resumes, so a page closed mid-generation loses nothing.

import { payloadOf } from "../account/relay-replies";
import { PRODUCT_OFFSET_X, imageOf, type GraphNode } from "../canvas/nodes/graph";
import { localPathOf } from "../canvas/nodes/media-url";
import type { InsertedNode } from "../canvas/nodes/asset-saved";
import type { JimengChainError } from "./chain";
import type { UpscaleChoice } from "./upscale";

/** The canvas node type each Jimeng kind lands as. */
export const JIMENG_NODE_TYPES: Record<string, string> = {
  image: "imageNode",
  video: "videoGeneratorNode",
  audio: "aiVoiceGenerationNode",
};

export const nodeTypeFor = (kind: string) => JIMENG_NODE_TYPES[kind] ?? "imageNode";

// A node in one of these states waits for nothing any more ("canceled": the user gave it up).
export const SETTLED = ["succeeded", "failed", "canceled"];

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
  /** The title of the node on the Jimeng side. */
  title: string;
  submitId: string;
  /** The node on the Jimeng side. */
  jimengNodeId: string;
  /** The canvas node the source image came from. */
  source?: GraphNode;
  id: string;
  /** For an upscale's result: what was asked, so an approval can ask it again. */
  upscale?: UpscaleChoice;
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
      jimengTitle: generation.title,
      jimengKind: generation.kind,
      jimengSubmitId: generation.submitId,
      jimengNodeId: generation.jimengNodeId,
      jimengStatus: "submitted",
      ...(source ? { sourceNodeId: source.id } : {}),
      ...(generation.upscale ? { jimengUpscale: generation.upscale } : {}),
    },
  };
}

/** The title a Jimeng node is known by: its title on the Jimeng canvas, else its prompt. */
export const jimengTitleOf = (node: GraphNode) => text(node.data?.jimengTitle) ?? text(node.data?.prompt) ?? node.id;

/**
 * The images the chain made that can be upscaled: finished image generations (not upscales themselves),
 * each with its node on the Jimeng canvas and the title it has there.
 */
export function upscaleChoices(nodes: readonly GraphNode[]): Array<{ id: string; jimengNodeId: string; title: string }> {
  return nodes.flatMap((node) => {
    const jimengNodeId = text(node.data?.jimengNodeId);
    const made = node.data?.jimengKind === "image" && node.data.jimengStatus === "succeeded" && !node.data.jimengUpscale;
    return jimengNodeId && made ? [{ id: node.id, jimengNodeId, title: jimengTitleOf(node) }] : [];
  });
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
  return { ...media, jimengStatus: "succeeded", jimengResourceIds: result.resourceIds, jimengError: "", jimengMinimumCeiling: null };
}

/**
 * What a failed generation puts on its node. A wait that ran out of time, or a run waiting for a higher
 * ceiling (the minimum the user must approve kept on the node), leaves the submission open: the node
 * keeps waiting, and the next session resumes it. A submission given up waits for nothing.
 */
export function failedData(error: JimengChainError): Record<string, unknown> {
  if (error.kind === "canceled") return { jimengStatus: "canceled", jimengError: "" };
  if (error.kind === "pendingApproval") {
    return { jimengStatus: "pendingApproval", jimengError: error.message, jimengMinimumCeiling: error.minimumCreditCeiling ?? null };
  }
  return { jimengStatus: error.kind === "recoverable" ? "recoverable" : "failed", jimengError: error.message };
}
