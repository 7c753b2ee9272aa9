// The canvas node a desk window was last opened from, per project (the previsualisation node): what that
// desk files into the asset library comes back on the canvas beside it while the desk is open.

import { DESK_WINDOWS, type DeskId } from "../shell/desks";
import type { InsertedNode } from "./nodes/asset-saved";
import { PRODUCT_OFFSET_X, type GraphNode } from "./nodes/graph";
import type { Point } from "./placement";

export interface DeskAnchor {
  nodeId: string;
  desk: DeskId;
}

const anchors = new Map<string, DeskAnchor>();

export function setDeskAnchor(projectId: string, anchor: DeskAnchor): void {
  anchors.set(projectId, anchor);
}

export function deskAnchor(projectId: string): DeskAnchor | null {
  return anchors.get(projectId) ?? null;
}

const fromMasterDesk = (node: InsertedNode) => Object.keys(node.data).some((key) => key.startsWith("desk6"));

/**
 * Where a desk's saved asset is wanted: beside the node its desk was opened from, when that node is still
 * on the project's canvas and the desk is open (a master-desk recording only beside a master-desk anchor);
 * else nowhere in particular.
 */
export async function besideDeskAnchor(
  anchor: DeskAnchor | null,
  node: InsertedNode,
  nodes: readonly GraphNode[] | null,
  deskOpen: (label: string) => Promise<boolean>,
): Promise<Point | undefined> {
  if (!anchor || fromMasterDesk(node) !== (anchor.desk === "desk6")) return undefined;
  const beside = nodes?.find((each) => each.id === anchor.nodeId);
  if (!beside || !(await deskOpen(DESK_WINDOWS[anchor.desk].label))) return undefined;
  return { x: beside.position.x + PRODUCT_OFFSET_X, y: beside.position.y };
}
