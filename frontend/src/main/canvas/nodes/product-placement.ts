// Where a node editor puts the nodes it makes (an agent's result, a storyboard handed on, a captured
// view): beside the node that made them, by the canvas's one placement rule (clear of every node, on
// screen).

import { useCallback } from "react";
import type { Node } from "@xyflow/react";
import { nodeSize } from "../placement";
import { usePlacement } from "../use-placement";
import { PRODUCT_OFFSET_X } from "./graph";

/** The top-left corner for a node of `type` made by `source`, with the room a node of that type takes. */
export function useProductPlacement(): (source: Node, type: string) => { x: number; y: number } {
  const { place } = usePlacement();
  return useCallback(
    (source: Node, type: string) => place(nodeSize({ type }), { x: source.position.x + PRODUCT_OFFSET_X, y: source.position.y }),
    [place],
  );
}
