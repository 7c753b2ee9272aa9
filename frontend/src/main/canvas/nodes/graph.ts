// What a node reads from the nodes wired into it, and where the nodes it makes are placed.

import { poseRecordOf } from "../../../desks/pose-studio/protocol";

export interface GraphNode {
  id: string;
  type?: string;
  position: { x: number; y: number };
  data: Record<string, unknown>;
}

export interface GraphEdge {
  id: string;
  source: string;
  target: string;
}

const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value : null);

/** The nodes with an edge into `nodeId`, in the order of the edges. */
export function upstreamNodes<N extends GraphNode>(nodeId: string, nodes: N[], edges: GraphEdge[]): N[] {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  return edges
    .filter((edge) => edge.target === nodeId)
    .map((edge) => byId.get(edge.source))
    .filter((node): node is N => node !== undefined);
}

/** The image a node holds: the full image, else its preview, else a pose-studio node's pose reference. */
export const imageOf = (node: GraphNode) =>
  text(node.data.imageUrl) ?? text(node.data.previewImageUrl) ?? text(poseRecordOf(node.data)?.poseReference);
export const videoOf = (node: GraphNode) => text(node.data.videoUrl);
export const audioOf = (node: GraphNode) => text(node.data.audioUrl);
/** The text a node hands on: its written or generated text, else its prompt. */
export const textOf = (node: GraphNode) => text(node.data.text) ?? text(node.data.prompt);

export function upstreamImages(nodeId: string, nodes: GraphNode[], edges: GraphEdge[]): string[] {
  return upstreamNodes(nodeId, nodes, edges)
    .map(imageOf)
    .filter((image): image is string => image !== null);
}

/** The upstream texts joined by blank lines; empty when none is wired in. */
export function upstreamText(nodeId: string, nodes: GraphNode[], edges: GraphEdge[]): string {
  return upstreamNodes(nodeId, nodes, edges)
    .map(textOf)
    .filter((value): value is string => value !== null)
    .join("\n\n");
}

export const FRAME_NODE_SIZE = 240;
export const FRAME_GAP = 24;
// Room between a node and the first column of what it produced.
export const PRODUCT_OFFSET_X = 360;

export interface FrameNode {
  id: string;
  type: "uploadNode";
  position: { x: number; y: number };
  data: Record<string, unknown>;
}

/**
 * One image node per split frame, in reading order on a grid of `cols` columns to the right of the
 * storyboard node, each wired from it.
 */
export function frameNodes(
  source: GraphNode,
  frames: string[],
  cols: number,
  newId: () => string,
): { nodes: FrameNode[]; edges: GraphEdge[] } {
  const columns = Math.max(1, Math.floor(cols));
  const step = FRAME_NODE_SIZE + FRAME_GAP;
  const nodes = frames.map((frame, index) => ({
    id: newId(),
    type: "uploadNode" as const,
    position: {
      x: source.position.x + PRODUCT_OFFSET_X + (index % columns) * step,
      y: source.position.y + Math.floor(index / columns) * step,
    },
    data: { imageUrl: frame, previewImageUrl: frame, frameIndex: index + 1, sourceNodeId: source.id },
  }));
  const edges = nodes.map((node) => ({ id: `${source.id}->${node.id}`, source: source.id, target: node.id }));
  return { nodes, edges };
}
