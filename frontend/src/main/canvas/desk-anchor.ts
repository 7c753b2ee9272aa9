// The canvas node a desk window was last opened from, per project: what that desk files into the asset
// library comes back on the canvas beside it.

import type { DeskId } from "../shell/desks";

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
