// The placement rule on the canvas on screen: the part of the canvas it shows and the nodes it holds.
// A node that had to go beyond the screen (no room left on it) is brought into view.

import { useCallback } from "react";
import { useReactFlow, useStoreApi, type Node } from "@xyflow/react";
import { DEFAULT_SCREEN, contains, occupiedRects, placeNode, visibleArea, type Point, type Size } from "./placement";

export function usePlacement() {
  const store = useStoreApi();
  const flow = useReactFlow();

  /** The canvas's size on screen, in pixels. */
  const screen = useCallback((): Size => {
    const { width, height } = store.getState();
    return width > 0 && height > 0 ? { width, height } : DEFAULT_SCREEN;
  }, [store]);

  /**
   * Where a new node (or block of nodes) of `size` goes, near `at` when given; `nodes` are the nodes it
   * must keep clear of, the canvas's own by default.
   */
  const place = useCallback(
    (size: Size, at?: Point, nodes: readonly Node[] = flow.getNodes()): Point => {
      const { transform, nodeLookup } = store.getState();
      const [x, y, zoom] = transform;
      const view = visibleArea({ x, y, zoom }, screen());
      // A node the canvas has drawn counts with its drawn size.
      const sized = nodes.map((node) => (node.measured ? node : { ...node, measured: nodeLookup.get(node.id)?.measured }));
      const position = placeNode({ view, occupied: occupiedRects(sized), size, at });
      // As much of it as the screen can show: a block larger than the screen shows its top-left part.
      const shown = { width: Math.min(size.width, view.width), height: Math.min(size.height, view.height) };
      if (!contains(view, { ...position, ...shown })) {
        void flow.setCenter(position.x + shown.width / 2, position.y + shown.height / 2, { zoom, duration: 200 });
      }
      return position;
    },
    [store, flow, screen],
  );

  return { place, screen };
}
