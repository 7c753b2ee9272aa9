// Where a node editor puts the nodes it makes (an agent's result, a storyboard handed on, a captured
// view): beside the node that made them.

import { useCallback } from "react";
import type { Node } from "@xyflow/react";
import { PRODUCT_OFFSET_X } from "./graph";

export interface Size {
  width: number;
  height: number;
}

/** The top-left corner for a node (or block of nodes) of `size` made by `source`. */
export function useProductPlacement(): (source: Node, size: Size) => { x: number; y: number } {
  return useCallback((source: Node, _size: Size) => ({ x: source.position.x + PRODUCT_OFFSET_X, y: source.position.y }), []);
}
