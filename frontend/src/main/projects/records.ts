// The project records exchanged with the project store, and the canvas state they carry as JSON texts.

import type { Edge, Node } from "@xyflow/react";
import type { Viewport } from "./viewport-writer";

import type { ProjectRecord, ProjectSummary } from "../../api/project-store";

export type { ProjectRecord, ProjectSummary };

export interface CanvasSnapshot {
  nodes: Node[];
  edges: Edge[];
}

export interface History {
  past: CanvasSnapshot[];
  future: CanvasSnapshot[];
  /** As stored, written back as it came: its text entries are the pictures that pool references name. */
  imagePool: unknown[];
}

/** What the canvas of an open project holds. */
export interface OpenProject {
  meta: ProjectSummary;
  nodes: Node[];
  edges: Edge[];
  viewport: Viewport;
  history: History;
}

export const MAX_RESTORED_HISTORY_CHARS = 1_500_000;
export const LARGE_PROJECT_NODE_THRESHOLD = 400;
export const DEFAULT_VIEWPORT: Viewport = { x: 0, y: 0, zoom: 1 };

export function emptyHistory(): History {
  return { past: [], future: [], imagePool: [] };
}

export function sortNewestFirst(list: ProjectSummary[]): ProjectSummary[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
}

export function newProjectSummary(id: string, name: string, rootPath: string | null, now: number): ProjectSummary {
  return {
    id,
    name,
    createdAt: now,
    updatedAt: now,
    nodeCount: 0,
    rootPath,
    category: null,
    scriptProjectName: null,
    scriptProjectDir: null,
    comicProjectName: null,
    comicProjectDir: null,
  };
}

// What the canvas adds to nodes and edges while it shows them (selection, drag, measured size): not part
// of the project.
export function withoutViewState<T extends object>(items: T[]): T[] {
  return items.map((item) => {
    const { selected: _s, dragging: _d, resizing: _r, measured: _m, ...kept } = item as Record<string, unknown>;
    return kept as T;
  });
}

// The JSON text of each step of a history, kept while the step lives (steps are never changed once
// made): the save after an edit serialises the new step, not the whole history of a large project again.
const stepTexts = new WeakMap<object, string>();

function stepText(step: unknown): string {
  if (typeof step !== "object" || step === null) return JSON.stringify(step) ?? "null";
  let text = stepTexts.get(step);
  if (text === undefined) {
    text = JSON.stringify(step);
    stepTexts.set(step, text);
  }
  return text;
}

/** The history as JSON text: what JSON.stringify makes of it. */
export function historyJson(history: History): string {
  const steps = (list: CanvasSnapshot[]) => `[${list.map(stepText).join(",")}]`;
  return `{"past":${steps(history.past)},"future":${steps(history.future)},"imagePool":${JSON.stringify(history.imagePool)}}`;
}

export function toRecord(project: OpenProject): ProjectRecord {
  const { meta } = project;
  return {
    id: meta.id,
    name: meta.name,
    createdAt: meta.createdAt,
    updatedAt: meta.updatedAt,
    nodeCount: project.nodes.length,
    rootPath: meta.rootPath,
    category: meta.category,
    scriptProjectName: meta.scriptProjectName,
    scriptProjectDir: meta.scriptProjectDir,
    comicProjectName: meta.comicProjectName,
    comicProjectDir: meta.comicProjectDir,
    nodesJson: JSON.stringify(withoutViewState(project.nodes)),
    edgesJson: JSON.stringify(withoutViewState(project.edges)),
    viewportJson: JSON.stringify(project.viewport),
    historyJson: historyJson(project.history),
  };
}

function parseOr<T>(text: string | undefined, fallback: T, accept: (value: unknown) => boolean): T {
  if (!text) return fallback;
  try {
    const value = JSON.parse(text) as unknown;
    return accept(value) ? (value as T) : fallback;
  } catch {
    return fallback;
  }
}

function isViewport(value: unknown): boolean {
  const v = value as Viewport | null;
  return !!v && [v.x, v.y, v.zoom].every((n) => typeof n === "number" && Number.isFinite(n));
}

/**
 * Reads a stored project into canvas state. Large histories are not restored (they would make opening
 * slow and memory hungry): `warn` is told, and only the image pool is kept.
 */
export function fromRecord(record: ProjectRecord, warn: (message: string) => void): OpenProject {
  const nodes = parseOr<Node[]>(record.nodesJson, [], Array.isArray);
  const edges = parseOr<Edge[]>(record.edgesJson, [], Array.isArray);
  const viewport = parseOr<Viewport>(record.viewportJson, DEFAULT_VIEWPORT, isViewport);
  const stored = parseOr<Partial<History>>(record.historyJson, {}, (v) => !!v && typeof v === "object");
  const imagePool = Array.isArray(stored.imagePool) ? stored.imagePool : [];
  const historyChars = record.historyJson?.length ?? 0;
  let history: History = { past: [], future: [], imagePool };
  if (historyChars <= MAX_RESTORED_HISTORY_CHARS && nodes.length <= LARGE_PROJECT_NODE_THRESHOLD) {
    history = {
      past: Array.isArray(stored.past) ? stored.past : [],
      future: Array.isArray(stored.future) ? stored.future : [],
      imagePool,
    };
  } else {
    warn(
      `history not restored: ${historyChars} characters, ${nodes.length} nodes, project ${record.id} (${record.name})`,
    );
  }
  const { nodesJson: _n, edgesJson: _e, viewportJson: _v, historyJson: _h, ...meta } = record;
  return { meta, nodes, edges, viewport, history };
}
