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

/** A split frame's node as the canvas draws it: an upload node showing its frame. */
export const FRAME_NODE_SIZE = { width: 288, height: 440 };
export const FRAME_GAP = 24;
// Room between a node and the first column of what it produced.
export const PRODUCT_OFFSET_X = 360;

export interface FrameNode {
  id: string;
  type: "uploadNode";
  position: { x: number; y: number };
  data: Record<string, unknown>;
}

const columnsOf = (cols: number) => Math.max(1, Math.floor(cols));

/** The room `count` split frames take on a grid of `cols` columns. */
export function frameBlockSize(count: number, cols: number): { width: number; height: number } {
  const columns = Math.min(columnsOf(cols), Math.max(1, count));
  const rows = Math.max(1, Math.ceil(count / columnsOf(cols)));
  return {
    width: columns * FRAME_NODE_SIZE.width + (columns - 1) * FRAME_GAP,
    height: rows * FRAME_NODE_SIZE.height + (rows - 1) * FRAME_GAP,
  };
}

/**
 * One image node per split frame, in reading order on a grid of `cols` columns whose top-left corner is
 * `origin`, each wired from the storyboard node.
 */
export function frameNodes(
  source: GraphNode,
  frames: string[],
  cols: number,
  origin: { x: number; y: number },
  newId: () => string,
): { nodes: FrameNode[]; edges: GraphEdge[] } {
  const columns = columnsOf(cols);
  const nodes = frames.map((frame, index) => ({
    id: newId(),
    type: "uploadNode" as const,
    position: {
      x: origin.x + (index % columns) * (FRAME_NODE_SIZE.width + FRAME_GAP),
      y: origin.y + Math.floor(index / columns) * (FRAME_NODE_SIZE.height + FRAME_GAP),
    },
    data: { imageUrl: frame, previewImageUrl: frame, frameIndex: index + 1, sourceNodeId: source.id },
  }));
  const edges = nodes.map((node) => ({ id: `${source.id}->${node.id}`, source: source.id, target: node.id }));
  return { nodes, edges };
}

/**
 * The frames a storyboard node merges: the frames it split, still wired from it, in frame order; else
 * the images wired into it. The node's own sheet is never one of its frames.
 */
export function mergeFrameSources(node: GraphNode, nodes: GraphNode[], edges: GraphEdge[]): string[] {
  const byId = new Map(nodes.map((each) => [each.id, each]));
  const split = edges
    .filter((edge) => edge.source === node.id)
    .map((edge) => byId.get(edge.target))
    .filter((each): each is GraphNode => each !== undefined && each.data.sourceNodeId === node.id && typeof each.data.frameIndex === "number")
    .sort((a, b) => (a.data.frameIndex as number) - (b.data.frameIndex as number));
  const sheet = text(node.data.imageUrl);
  const images = (split.length > 0 ? split : upstreamNodes(node.id, nodes, edges)).map(imageOf);
  return images.filter((image): image is string => image !== null && image !== sheet);
}
