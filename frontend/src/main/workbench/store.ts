// The workbench's jobs and plans in the project store, and the one runner of the page: it outlives the
// workbench's view, so a job runs on while the user is on the canvas or in another project.

import { generateImage } from "../../api/generation";
import {
  deleteMwJob,
  deleteMwPlan,
  listMwJobs,
  listMwPlans,
  upsertMwJob,
  upsertMwPlan,
} from "../../api/project-store";
import { prepareNodeImageSource } from "../../api/image-processing";
import { jobFromRecord, jobRecord, planFromRecord, planRecord, type JobEntry, type PlanEntry, type WorkbenchJob, type WorkbenchPlan } from "./records";
import { WorkbenchRunner } from "./runner";

export async function loadJobs(projectId: string): Promise<JobEntry[]> {
  return (await listMwJobs(projectId)).map(jobFromRecord);
}

export async function loadPlans(projectId: string): Promise<PlanEntry[]> {
  return (await listMwPlans(projectId)).map(planFromRecord);
}

/** Saves the job and answers it as saved, with its new `updatedAt`. */
export async function saveJob(job: WorkbenchJob, now = Date.now()): Promise<WorkbenchJob> {
  await upsertMwJob(jobRecord(job, now));
  return { ...job, updatedAt: now };
}

export async function savePlan(plan: WorkbenchPlan, now = Date.now()): Promise<WorkbenchPlan> {
  await upsertMwPlan(planRecord(plan, now));
  return { ...plan, updatedAt: now };
}

export const removeJob = (jobId: string) => deleteMwJob(jobId);
export const removePlan = (planId: string) => deleteMwPlan(planId);

export const workbenchRunner = new WorkbenchRunner({
  generate: generateImage,
  // A picture the project could not keep fails its shot, which can be run again: one kept only at the
  // generation's address would be gone once that address expires.
  store: async (source, place) => {
    const stored = await prepareNodeImageSource(source, place);
    return { imageUrl: stored.imagePath, previewImageUrl: stored.previewImagePath };
  },
  save: (job, now) => upsertMwJob(jobRecord(job, now)),
  now: () => Date.now(),
  newId: () => crypto.randomUUID(),
});
