// A node that grows (a picture shown, a pose applied, a failure said) takes the room it grows into: the
// nodes below it that it would now cover move down, as far as keeps the gap they had (at most the usual
// gap), and those below them in turn. New nodes are placed with room for their grown height (placement.ts);
// this keeps every growth beyond that from covering a neighbour.

import { NODE_GAP, nodeSize, type PlacedNode, type Rect } from "./placement";

// What a node covers now: its drawn size (not the room kept for it), else the room it takes.
function drawnRect(node: PlacedNode): Rect {
  const room = nodeSize(node);
  return { ...node.position, width: node.measured?.width ?? room.width, height: node.measured?.height ?? room.height };
}

const sideBySide = (a: Rect, b: Rect) => a.x < b.x + b.width && b.x < a.x + a.width;

/**
 * `nodes` with the nodes below each grown node moved down; `grown` holds each grown node's height before
 * it grew. Only nodes of the same level (the same parent) push each other. Null when nothing moves.
 */
export function roomForGrowth<N extends PlacedNode>(nodes: readonly N[], grown: ReadonlyMap<string, number>): N[] | null {
  const rects = new Map(nodes.map((node) => [node.id, drawnRect(node)]));
  const moved = new Map<string, number>();
  // Each entry: a node whose bottom went down, and where its bottom was.
  const queue = [...grown].flatMap(([id, height]) => {
    const rect = rects.get(id);
    return rect && rect.height > height ? [{ id, oldBottom: rect.y + height }] : [];
  });
  // Every push moves a node down and no node ever moves up, so this ends; the bound only guards the loop.
  for (let steps = 0; queue.length > 0 && steps < nodes.length * nodes.length + 16; steps++) {
    const { id, oldBottom } = queue.shift()!;
    const pusher = nodes.find((node) => node.id === id)!;
    const from = rects.get(id)!;
    const newBottom = from.y + from.height;
    for (const other of nodes) {
      if (other.id === id || other.parentId !== pusher.parentId) continue;
      const rect = rects.get(other.id)!;
      // Only what lay below the node's old bottom (or just touched it), beside it, is in its way.
      if (rect.y < oldBottom - NODE_GAP || !sideBySide(from, rect)) continue;
      const gap = Math.max(0, Math.min(NODE_GAP, rect.y - oldBottom));
      const need = newBottom + gap - rect.y;
      if (need <= 0) continue;
      rects.set(other.id, { ...rect, y: rect.y + need });
      moved.set(other.id, rect.y + need);
      queue.push({ id: other.id, oldBottom: rect.y + rect.height });
    }
  }
  if (moved.size === 0) return null;
  return nodes.map((node) => (moved.has(node.id) ? { ...node, position: { x: node.position.x, y: moved.get(node.id)! } } : node));
}
