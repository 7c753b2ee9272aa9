// The canvas's undo history: snapshots of nodes and edges before each change, kept with the project (in
// its saved history) so that undo and redo work across a save and a reopen.

import type { Edge, Node } from "@xyflow/react";
import { withoutViewState, type CanvasSnapshot, type History } from "./records";

export const MAX_UNDO_STEPS = 50;
// Changes closer together than this (typing into a node) are one step.
export const COALESCE_MS = 600;

function snapshotOf(nodes: Node[], edges: Edge[]): CanvasSnapshot {
  return { nodes: withoutViewState(nodes), edges: withoutViewState(edges) };
}

/**
 * The history after a change of the canvas whose content before it was `before`; `sinceLastChangeMs`
 * is the time since the previous change, which decides whether this change starts a new step.
 */
export function recordChange(history: History, before: CanvasSnapshot, sinceLastChangeMs: number): History {
  if (sinceLastChangeMs < COALESCE_MS && history.past.length > 0) {
    return history.future.length === 0 ? history : { ...history, future: [] };
  }
  return {
    ...history,
    past: [...history.past, snapshotOf(before.nodes, before.edges)].slice(-MAX_UNDO_STEPS),
    future: [],
  };
}

export interface Step {
  history: History;
  /** What the canvas shows after the step. */
  canvas: CanvasSnapshot;
}

export function undo(history: History, current: CanvasSnapshot): Step | null {
  const previous = history.past[history.past.length - 1];
  if (!previous) return null;
  return {
    history: {
      ...history,
      past: history.past.slice(0, -1),
      future: [...history.future, snapshotOf(current.nodes, current.edges)],
    },
    canvas: previous,
  };
}

export function redo(history: History, current: CanvasSnapshot): Step | null {
  const next = history.future[history.future.length - 1];
  if (!next) return null;
  return {
    history: {
      ...history,
      past: [...history.past, snapshotOf(current.nodes, current.edges)].slice(-MAX_UNDO_STEPS),
      future: history.future.slice(0, -1),
    },
    canvas: next,
  };
}

/** Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; text fields keep their own undo. */
export function undoShortcut(key: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  targetTag: string;
  editable: boolean;
}): "undo" | "redo" | null {
  if (!(key.ctrlKey || key.metaKey) || key.editable || ["INPUT", "TEXTAREA", "SELECT"].includes(key.targetTag)) return null;
  const letter = key.key.toLowerCase();
  if (letter === "z") return key.shiftKey ? "redo" : "undo";
  if (letter === "y") return "redo";
  return null;
}
