// Where a node editor puts the nodes it makes (an agent's result, a storyboard handed on, a captured
// view): beside the node that made them, by the canvas's one placement rule (clear of every node, on
// screen).

import { useCallback } from "react";
import type { Node } from "@xyflow/react";
import type { Size } from "../placement";
import { usePlacement } from "../use-placement";
import { PRODUCT_OFFSET_X } from "./graph";

/** The top-left corner for a node (or block of nodes) of `size` made by `source`. */
export function useProductPlacement(): (source: Node, size: Size) => { x: number; y: number } {
  const { place } = usePlacement();
  return useCallback((source: Node, size: Size) => place(size, { x: source.position.x + PRODUCT_OFFSET_X, y: source.position.y }), [place]);
}
