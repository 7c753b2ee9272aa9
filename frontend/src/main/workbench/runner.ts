// Runs workbench jobs: one at a time, the others waiting as "queued"; a running job is "generating".
// Its shots are generated one after another through the image generation the canvas's image nodes use,
// each with its prompt made from the job's settings and the shot, the job's reference pictures sent
// along; each picture is stored in the project. The job is saved whenever it changes (a shot started, a
// picture made, a shot done or failed), so a run that ends with the program leaves every finished
// picture behind. A cancel takes a waiting job out of the queue at once and stops a running one after
// the shot in flight, keeping what is done.

import type { GenerateImageRequest } from "../../api/generation";
import type { ProjectPlace } from "../../api/image-processing";
import { errorText } from "../../api/page-api";
import { imageRequest } from "../canvas/nodes/generated-image";
import { referencePictures, shotPrompt } from "./modes";
import { endStatus, picturesPerShotOf, shotMissing, type Shot, type WorkbenchJob } from "./records";

export interface RunnerDeps {
  /** Generates one picture; answers the address of the result. */
  generate(request: GenerateImageRequest): Promise<string>;
  /** Keeps a generated picture in the project; answers its stored image and preview. */
  store(source: string, place: ProjectPlace): Promise<{ imageUrl: string; previewImageUrl: string }>;
  /** Saves the job as it stands, stamped `now`. */
  save(job: WorkbenchJob, now: number): Promise<void>;
  now(): number;
  newId(): string;
}

export interface RunnerListener {
  /** The job as it now stands (its newest copy); also when it leaves the runner. */
  changed(job: WorkbenchJob): void;
  /** A save of the job failed; the run goes on. */
  saveFailed?(job: WorkbenchJob, error: string): void;
}

interface QueueEntry {
  jobId: string;
  place: ProjectPlace;
  /** The shots to run; every missing one when null. */
  shotIds: string[] | null;
}

/** The request for one picture of a shot: its prompt, the job's model and ratio and its references. */
export function shotRequest(job: WorkbenchJob, shot: Shot): GenerateImageRequest {
  const { mode, settings } = job;
  return imageRequest(shotPrompt(mode, settings, shot), settings.imageModel, settings.aspectRatio, referencePictures(mode, settings));
}

const withShot = (job: WorkbenchJob, shot: Shot): WorkbenchJob => ({
  ...job,
  shots: job.shots.map((each) => (each.id === shot.id ? shot : each)),
});

export class WorkbenchRunner {
  private readonly queue: QueueEntry[] = [];
  // The newest copy of every job the runner holds (queued or generating).
  private readonly jobs = new Map<string, WorkbenchJob>();
  private readonly canceling = new Set<string>();
  private readonly listeners = new Set<RunnerListener>();
  private running: Promise<void> | null = null;

  constructor(private readonly deps: RunnerDeps) {}

  subscribe(listener: RunnerListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The jobs waiting or running, newest copies. */
  held(): WorkbenchJob[] {
    return [...this.jobs.values()];
  }

  holds(jobId: string): boolean {
    return this.jobs.has(jobId);
  }

  /** Whether the job runs on only to the end of the shot in flight. */
  isCanceling(jobId: string): boolean {
    return this.canceling.has(jobId);
  }

  /**
   * Queues the job to run its missing shots, or only `shotIds`; saved as "queued". A job the runner
   * already holds is left as it is.
   */
  async start(job: WorkbenchJob, place: ProjectPlace, shotIds: string[] | null = null): Promise<void> {
    if (this.jobs.has(job.id)) return;
    this.queue.push({ jobId: job.id, place, shotIds });
    await this.put({ ...job, status: "queued" });
    this.running ??= this.drain().finally(() => (this.running = null));
  }

  /** Cancels a waiting job at once, a running one after the shot in flight. */
  async cancel(jobId: string): Promise<void> {
    const index = this.queue.findIndex((entry) => entry.jobId === jobId);
    const job = this.jobs.get(jobId);
    if (index < 0 || !job) return;
    if (index === 0 && job.status === "generating") {
      this.canceling.add(jobId);
      for (const listener of this.listeners) listener.changed(job);
      return;
    }
    this.queue.splice(index, 1);
    this.jobs.delete(jobId);
    await this.put({ ...job, status: endStatus(job, true) }, false);
  }

  /** Settles once no job waits or runs. */
  whenIdle(): Promise<void> {
    return this.running ?? Promise.resolve();
  }

  private async drain(): Promise<void> {
    while (this.queue.length > 0) {
      const entry = this.queue[0];
      let job = await this.put({ ...this.jobs.get(entry.jobId)!, status: "generating" });
      const targets = entry.shotIds ?? job.shots.filter((shot) => shotMissing(job, shot)).map((shot) => shot.id);
      for (const shotId of targets) {
        if (this.canceling.has(job.id)) break;
        job = await this.runShot(job, shotId, entry.place);
      }
      const canceled = this.canceling.has(job.id);
      this.queue.shift();
      this.jobs.delete(job.id);
      this.canceling.delete(job.id);
      await this.put({ ...job, status: endStatus(job, canceled) }, false);
    }
  }

  private async runShot(job: WorkbenchJob, shotId: string, place: ProjectPlace): Promise<WorkbenchJob> {
    let shot = job.shots.find((each) => each.id === shotId);
    if (!shot || !shotMissing(job, shot)) return job;
    shot = { ...shot, status: "generating", error: null };
    let current = await this.put(withShot(job, shot));
    try {
      while (shot.pictures.length < picturesPerShotOf(current)) {
        const source = await this.deps.generate(shotRequest(current, shot));
        const stored = await this.deps.store(source, place);
        const picture = { id: this.deps.newId(), imageUrl: stored.imageUrl, previewImageUrl: stored.previewImageUrl || stored.imageUrl, source, createdAt: this.deps.now() };
        shot = { ...shot, pictures: [...shot.pictures, picture] };
        current = await this.put(withShot(current, shot));
      }
      shot = { ...shot, status: "done" };
    } catch (error) {
      shot = { ...shot, status: "failed", error: errorText(error) };
    }
    return this.put(withShot(current, shot));
  }

  // The job's new state: held (unless it is leaving the runner), told to the listeners, then saved.
  private async put(job: WorkbenchJob, held = true): Promise<WorkbenchJob> {
    const now = this.deps.now();
    const stamped = { ...job, updatedAt: now };
    if (held) this.jobs.set(stamped.id, stamped);
    for (const listener of this.listeners) listener.changed(stamped);
    try {
      await this.deps.save(stamped, now);
    } catch (error) {
      for (const listener of this.listeners) listener.saveFailed?.(stamped, errorText(error));
    }
    return stamped;
  }
}
