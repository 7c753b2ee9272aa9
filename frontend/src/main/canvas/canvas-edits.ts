// Changing the open project's canvas from outside it (side panels that place and fill nodes): through the
// canvas when it is shown, so it draws the change, else straight into the project's saved content.

import { fromRecord, type ProjectRecord } from "../projects/records";
import type { InsertedNode } from "./nodes/asset-saved";
import type { GraphNode } from "./nodes/graph";
import { DEFAULT_SCREEN, nodeSize, occupiedRects, placeNode, visibleArea, type Point, type Size, type ViewTransform } from "./placement";

/** The canvas while it is shown. */
export interface ShownCanvas {
  /** Puts the node where the placement rule says, near `at` when given. */
  insert(node: InsertedNode, at?: Point): void;
  /** Merges `data` into the node's data; false when no such node. */
  patch(nodeId: string, data: Record<string, unknown>): boolean;
  /** The canvas's size on screen, in pixels. */
  screen(): Size;
}

/** One project's canvas as a panel sees it: every call names the project it was started for. */
export interface CanvasEdits {
  /** The nodes of that project when it is the open one, else null. */
  nodes(projectId: string): GraphNode[] | null;
  /** Puts a node on that project's canvas by the placement rule (near `at` when given); false when the project is no longer open. */
  place(projectId: string, node: InsertedNode, at?: Point): boolean;
  /** Merges `data` into a node of that project; false when the project or the node is gone. */
  patch(projectId: string, nodeId: string, data: Record<string, unknown>): boolean;
}

/** The nodes with `data` merged into one of them; null when none has that id. */
export function withNodeData<N extends { id: string; data: Record<string, unknown> }>(
  nodes: N[],
  nodeId: string,
  data: Record<string, unknown>,
): N[] | null {
  if (!nodes.some((node) => node.id === nodeId)) return null;
  return nodes.map((node) => (node.id === nodeId ? { ...node, data: { ...node.data, ...data } } : node));
}

/**
 * The nodes with `node` added where the placement rule puts it on a canvas seen through `viewport` on a
 * screen of `screen` pixels: how a canvas that is not shown takes a new node.
 */
export function withPlacedNode(
  nodes: readonly GraphNode[],
  node: InsertedNode,
  viewport: ViewTransform,
  screen: Size = DEFAULT_SCREEN,
  at?: Point,
): GraphNode[] {
  const position = placeNode({ view: visibleArea(viewport, screen), occupied: occupiedRects(nodes), size: nodeSize(node), at });
  return [...nodes, { ...node, position }];
}

/** A saved project's record with `node` placed on its canvas where its saved view looks. */
export function recordWithNode(record: ProjectRecord, node: InsertedNode, screen: Size, now: number): ProjectRecord {
  const { nodes, viewport } = fromRecord(record, () => undefined);
  const next = withPlacedNode(nodes, node, viewport, screen);
  return { ...record, nodesJson: JSON.stringify(next), nodeCount: next.length, updatedAt: now };
}

interface OpenContent {
  meta: { id: string };
  nodes: GraphNode[];
  edges: unknown[];
  viewport?: ViewTransform;
}

export function canvasEdits<P extends OpenContent>(
  open: () => P | null,
  shown: () => ShownCanvas | null,
  changeContent: (nodes: P["nodes"], edges: P["edges"]) => void,
  /** The size the canvas last had on screen, for a canvas that is not shown. */
  screen: () => Size = () => DEFAULT_SCREEN,
): CanvasEdits {
  const project = (projectId: string) => {
    const current = open();
    return current?.meta.id === projectId ? current : null;
  };
  return {
    nodes: (projectId) => project(projectId)?.nodes ?? null,
    place(projectId, node, at) {
      const current = project(projectId);
      if (!current) return false;
      const canvas = shown();
      if (canvas) canvas.insert(node, at);
      else changeContent(withPlacedNode(current.nodes, node, current.viewport ?? { x: 0, y: 0, zoom: 1 }, screen(), at) as P["nodes"], current.edges);
      return true;
    },
    patch(projectId, nodeId, data) {
      const current = project(projectId);
      if (!current) return false;
      const canvas = shown();
      if (canvas) return canvas.patch(nodeId, data);
      const next = withNodeData(current.nodes, nodeId, data);
      if (!next) return false;
      changeContent(next, current.edges);
      return true;
    },
  };
}
