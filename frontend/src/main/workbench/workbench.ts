// The model workbench: jobs (one run of a model on a prompt) and plans (a saved model and prompt to make
// jobs from), kept per project. Each is saved whole in its record's `dataJson`, with `updatedAt` set to
// the time of every save, and lists show the newest first.

import { generateImage, generateVideo, videoTaskStatus } from "../../api/generation";
import { errorText } from "../../api/page-api";
import {
  deleteMwJob,
  deleteMwPlan,
  listMwJobs,
  listMwPlans,
  upsertMwJob,
  upsertMwPlan,
  type MwJobRecord,
  type MwPlanRecord,
} from "../../api/project-store";
import { generateText } from "../../api/relay-ai";
import { videoRequestKeys } from "../account/provider-keys";

export type WorkbenchMode = "text" | "image" | "video";
export const WORKBENCH_MODES: WorkbenchMode[] = ["text", "image", "video"];
export type JobStatus = "draft" | "running" | "submitted" | "succeeded" | "failed";

export interface MwPlan {
  id: string;
  projectId: string;
  mode: WorkbenchMode;
  name: string;
  model: string;
  prompt: string;
  notes: string;
  createdAt: number;
  updatedAt: number;
}

export interface MwJob extends Omit<MwPlan, "notes"> {
  status: JobStatus;
  /** The generated text, or the image or video address. */
  result: string | null;
  error: string | null;
  /** The provider's task of a video job, followed until it ends. */
  taskId: string | null;
  planId: string | null;
}

function parsedObject(text: string): Record<string, unknown> {
  try {
    const value = JSON.parse(text) as unknown;
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const asMode = (value: unknown): WorkbenchMode => (WORKBENCH_MODES.includes(value as WorkbenchMode) ? (value as WorkbenchMode) : "text");
const asText = (value: unknown): string => (typeof value === "string" ? value : "");
const asOptionalText = (value: unknown): string | null => (typeof value === "string" ? value : null);

// The columns every workbench record has; the whole item, as saved, goes into `dataJson`.
function savedRecord(item: MwPlan | MwJob, now: number) {
  return {
    id: item.id,
    projectId: item.projectId,
    mode: item.mode,
    name: item.name,
    dataJson: JSON.stringify({ ...item, updatedAt: now }),
    createdAt: item.createdAt,
    updatedAt: now,
  };
}

export function jobRecord(job: MwJob, now: number): MwJobRecord {
  return { ...savedRecord(job, now), status: job.status };
}

export function jobFromRecord(record: MwJobRecord): MwJob {
  const data = parsedObject(record.dataJson);
  return {
    id: record.id,
    projectId: record.projectId,
    mode: asMode(record.mode),
    status: (asText(record.status) || "draft") as JobStatus,
    name: record.name,
    model: asText(data.model),
    prompt: asText(data.prompt),
    result: asOptionalText(data.result),
    error: asOptionalText(data.error),
    taskId: asOptionalText(data.taskId),
    planId: asOptionalText(data.planId),
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
  };
}

export function planRecord(plan: MwPlan, now: number): MwPlanRecord {
  return savedRecord(plan, now);
}

export function planFromRecord(record: MwPlanRecord): MwPlan {
  const data = parsedObject(record.dataJson);
  return {
    id: record.id,
    projectId: record.projectId,
    mode: asMode(record.mode),
    name: record.name,
    model: asText(data.model),
    prompt: asText(data.prompt),
    notes: asText(data.notes),
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
  };
}

export function newestFirst<T extends { updatedAt: number }>(list: T[]): T[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
}

export function newJob(projectId: string, fields: Pick<MwJob, "mode" | "name" | "model" | "prompt">, planId: string | null, now: number): MwJob {
  return { id: crypto.randomUUID(), projectId, ...fields, status: "draft", result: null, error: null, taskId: null, planId, createdAt: now, updatedAt: now };
}

export function newPlan(projectId: string, fields: Pick<MwPlan, "mode" | "name" | "model" | "prompt" | "notes">, now: number): MwPlan {
  return { id: crypto.randomUUID(), projectId, ...fields, createdAt: now, updatedAt: now };
}

export async function loadJobs(projectId: string): Promise<MwJob[]> {
  return newestFirst((await listMwJobs(projectId)).map(jobFromRecord));
}

export async function loadPlans(projectId: string): Promise<MwPlan[]> {
  return newestFirst((await listMwPlans(projectId)).map(planFromRecord));
}

/** Saves the job and answers it as saved, with its new `updatedAt`. */
export async function saveJob(job: MwJob, now = Date.now()): Promise<MwJob> {
  await upsertMwJob(jobRecord(job, now));
  return { ...job, updatedAt: now };
}

export async function savePlan(plan: MwPlan, now = Date.now()): Promise<MwPlan> {
  await upsertMwPlan(planRecord(plan, now));
  return { ...plan, updatedAt: now };
}

export const removeJob = (jobId: string) => deleteMwJob(jobId);
export const removePlan = (planId: string) => deleteMwPlan(planId);

const ENDED_VIDEO = ["succeeded", "success", "completed", "failed", "error", "cancelled"];

/**
 * Runs the job's model on its prompt; every change of its state is saved and handed to `onChange`. A
 * video job ends "submitted" with its task, which `refreshVideoJob` follows.
 */
export async function runJob(job: MwJob, onChange: (job: MwJob) => void): Promise<MwJob> {
  let current = await saveJob({ ...job, status: "running", result: null, error: null, taskId: null });
  onChange(current);
  try {
    const request = { prompt: job.prompt, model: job.model || undefined };
    if (job.mode === "text") current = { ...current, status: "succeeded", result: await generateText(request) };
    else if (job.mode === "image") current = { ...current, status: "succeeded", result: await generateImage(request) };
    else {
      const video = await generateVideo({ model: job.model, prompt: job.prompt, ...videoRequestKeys() });
      current = { ...current, status: video.video_url ? "succeeded" : "submitted", taskId: video.task_id, result: video.video_url || null };
    }
  } catch (error) {
    current = { ...current, status: "failed", error: errorText(error) };
  }
  current = await saveJob(current);
  onChange(current);
  return current;
}

/** Asks for a submitted video job's task and saves what it reports. */
export async function refreshVideoJob(job: MwJob): Promise<MwJob> {
  if (!job.taskId) return job;
  const status = await videoTaskStatus(job.taskId);
  const state = status.status.toLowerCase();
  if (!ENDED_VIDEO.includes(state)) return job;
  const failed = !["succeeded", "success", "completed"].includes(state);
  return saveJob({
    ...job,
    status: failed ? "failed" : "succeeded",
    result: status.video_url || job.result,
    error: failed ? status.error_message || state : null,
  });
}
