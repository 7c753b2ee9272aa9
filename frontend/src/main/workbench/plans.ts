// Plans are a job's settings and shot list kept under a name: saved from a job or made directly, and
// applied to new jobs. Here the drafts a user edits become jobs and plans, and each becomes the other's
// starting point. Settings are copied whole, so members the page does not know go along.

import type { ModeSettings, ShotOutline, WorkbenchMode } from "./modes";
import type { Shot, WorkbenchJob, WorkbenchPlan } from "./records";

/** What the editor holds before it becomes a job or a plan. */
export interface Draft {
  mode: WorkbenchMode;
  name: string;
  settings: ModeSettings;
  shots: ShotOutline[];
  /** The plan the draft was opened from. */
  planId: string | null;
}

const copy = <T>(value: T): T => structuredClone(value);

// A shot list's outlines: name and description, and what the page does not know, without what a run made.
function outlines(shots: ShotOutline[]): ShotOutline[] {
  return shots.map((shot) => {
    const { status: _status, pictures: _pictures, error: _error, ...outline } = copy(shot) as Partial<Shot> & ShotOutline;
    return outline;
  });
}

// The parts every new job and plan has: a fresh identity, the draft's mode, name and settings, and times.
function fresh(projectId: string, draft: Draft, now: number, newId: () => string) {
  return { id: newId(), projectId, mode: draft.mode, name: draft.name.trim(), settings: copy(draft.settings), createdAt: now, updatedAt: now };
}

export function newJob(projectId: string, draft: Draft, now: number, newId: () => string = () => crypto.randomUUID()): WorkbenchJob {
  return {
    ...fresh(projectId, draft, now, newId),
    status: "queued",
    shots: outlines(draft.shots).map((shot): Shot => ({ ...shot, status: "pending", pictures: [], error: null })),
    planId: draft.planId,
  };
}

export function newPlan(projectId: string, draft: Draft, now: number, newId: () => string = () => crypto.randomUUID()): WorkbenchPlan {
  return { ...fresh(projectId, draft, now, newId), shots: outlines(draft.shots) };
}

/** A draft from a job or a plan: its settings and shot list, to start a job or save a plan from. */
export function draftFrom(source: WorkbenchJob | WorkbenchPlan, name: string, planId: string | null): Draft {
  return { mode: source.mode, name, settings: copy(source.settings), shots: outlines(source.shots), planId };
}
