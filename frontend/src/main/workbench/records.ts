// The workbench's jobs and plans as the project store keeps them. A record's `dataJson` is the whole
// object, and a job or plan is rebuilt from it alone; the record's columns are filled from the same
// object when it is saved. Members the page does not know ride along in the objects it rebuilds (the
// job, its settings, each shot and picture), so a save keeps them. A record the page cannot rebuild (a
// mode it does not know, the old "text"/"image"/"video" rows among them, data it cannot read, or data
// naming another row) is listed by its name with the reason and never written again; it can only be
// deleted.

import type { MwJobRecord, MwPlanRecord } from "../../api/project-store";
import {
  defaultSettings,
  isWorkbenchMode,
  MAX_PICTURES_PER_SHOT,
  type EcomSettings,
  type FilmReference,
  type FilmSettings,
  type ModeSettings,
  type PictureRef,
  type ShotOutline,
  type WorkbenchMode,
} from "./modes";

export type JobStatus = "queued" | "generating" | "completed" | "failed" | "canceled" | "interrupted";
export type ShotStatus = "pending" | "generating" | "done" | "failed";

/** A picture a shot made, kept in the project. */
export interface Picture {
  id: string;
  imageUrl: string;
  previewImageUrl: string;
  /** The address the generation answered with. */
  source: string;
  createdAt: number;
}

export interface Shot extends ShotOutline {
  status: ShotStatus;
  pictures: Picture[];
  /** Why the shot failed, as the generation said it. */
  error: string | null;
}

interface Batch {
  id: string;
  projectId: string;
  mode: WorkbenchMode;
  name: string;
  settings: ModeSettings;
  createdAt: number;
  updatedAt: number;
}

export interface WorkbenchJob extends Batch {
  status: JobStatus | string;
  shots: Shot[];
  /** The plan the job was made from. */
  planId: string | null;
}

export interface WorkbenchPlan extends Batch {
  shots: ShotOutline[];
}

/**
 * Why a stored job or plan is not rebuilt: its data is not a batch the page can read, names another
 * project or row, or is of a mode the page does not know.
 */
export type ForeignReason = "unreadable" | "elsewhere" | "unknownMode";

/** A stored job or plan the page does not rebuild: shown by its name, deletable, never rewritten. */
export interface ForeignEntry {
  kind: "foreign";
  reason: ForeignReason;
  id: string;
  projectId: string;
  /** The mode as stored, which may be one the page does not know. */
  mode: string;
  name: string;
  status: string | null;
  updatedAt: number;
}

export type JobEntry = { kind: "job"; job: WorkbenchJob } | ForeignEntry;
export type PlanEntry = { kind: "plan"; plan: WorkbenchPlan } | ForeignEntry;

type Data = Record<string, unknown>;

const asObject = (value: unknown): Data | null =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Data) : null;
const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const time = (value: unknown, fallback: number): number => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

function parsed(dataJson: string): Data | null {
  try {
    return asObject(JSON.parse(dataJson));
  } catch {
    return null;
  }
}

function pictureRef(value: unknown): PictureRef | null {
  const raw = asObject(value);
  if (!raw || typeof raw.imageUrl !== "string") return null;
  return { ...raw, imageUrl: raw.imageUrl } as PictureRef;
}

const pictureRefs = (value: unknown): PictureRef[] =>
  (Array.isArray(value) ? value : []).map(pictureRef).filter((ref): ref is PictureRef => ref !== null);

function picturesPerShot(value: unknown): number {
  return typeof value === "number" && Number.isInteger(value) ? Math.min(MAX_PICTURES_PER_SHOT, Math.max(1, value)) : 1;
}

function ecomSettings(raw: Data): EcomSettings {
  const base = defaultSettings("ecom");
  return {
    ...raw,
    garments: pictureRefs(raw.garments),
    gender: raw.gender === "male" ? "male" : "female",
    age: text(raw.age, base.age),
    build: text(raw.build, base.build),
    appearance: text(raw.appearance, base.appearance),
    scene: text(raw.scene, base.scene),
    lighting: text(raw.lighting, base.lighting),
    aspectRatio: text(raw.aspectRatio, base.aspectRatio),
    imageModel: text(raw.imageModel),
    picturesPerShot: picturesPerShot(raw.picturesPerShot),
  };
}

function filmSettings(raw: Data): FilmSettings {
  const base = defaultSettings("film");
  const character = asObject(raw.character) ?? {};
  const references = (Array.isArray(raw.references) ? raw.references : []).flatMap((value): FilmReference[] => {
    const ref = pictureRef(value);
    if (!ref) return [];
    return [{ ...ref, kind: (value as Data).kind === "costume" ? "costume" : "face" }];
  });
  return {
    ...raw,
    character: {
      ...character,
      assetId: typeof character.assetId === "string" ? character.assetId : null,
      name: text(character.name),
      description: text(character.description),
      picture: pictureRef(character.picture),
    },
    references,
    costume: text(raw.costume),
    era: text(raw.era),
    style: text(raw.style, base.style),
    aspectRatio: text(raw.aspectRatio, base.aspectRatio),
    imageModel: text(raw.imageModel),
    picturesPerShot: picturesPerShot(raw.picturesPerShot),
  };
}

export function settingsOf(mode: WorkbenchMode, raw: unknown): ModeSettings {
  const data = asObject(raw) ?? {};
  return mode === "ecom" ? ecomSettings(data) : filmSettings(data);
}

const SHOT_STATUSES: ShotStatus[] = ["pending", "generating", "done", "failed"];

function picture(value: unknown): Picture | null {
  const raw = asObject(value);
  if (!raw || typeof raw.imageUrl !== "string") return null;
  return {
    ...raw,
    id: text(raw.id, raw.imageUrl),
    imageUrl: raw.imageUrl,
    previewImageUrl: text(raw.previewImageUrl, raw.imageUrl),
    source: text(raw.source),
    createdAt: time(raw.createdAt, 0),
  };
}

/** A stored shot; one left generating by a run that ended with the program is waiting again. */
function shot(raw: Data, index: number): Shot {
  const status = SHOT_STATUSES.includes(raw.status as ShotStatus) ? (raw.status as ShotStatus) : "pending";
  return {
    ...raw,
    id: text(raw.id, `shot-${index + 1}`),
    name: text(raw.name),
    description: text(raw.description),
    status: status === "generating" ? "pending" : status,
    pictures: (Array.isArray(raw.pictures) ? raw.pictures : []).map(picture).filter((each): each is Picture => each !== null),
    error: typeof raw.error === "string" ? raw.error : null,
  };
}

function outline(raw: Data, index: number): ShotOutline {
  return { ...raw, id: text(raw.id, `shot-${index + 1}`), name: text(raw.name), description: text(raw.description) };
}

// The shots of a stored batch, or null when they are not a list of objects (which the page would lose).
function storedShots(value: unknown): Data[] | null {
  if (!Array.isArray(value) || !value.every((each) => asObject(each) !== null)) return null;
  return value as Data[];
}

// What a record whose data the page cannot rebuild shows: its columns.
function foreign(record: MwJobRecord | MwPlanRecord, data: Data | null, reason: ForeignReason): ForeignEntry {
  return {
    kind: "foreign",
    reason,
    id: record.id,
    projectId: record.projectId,
    mode: typeof data?.mode === "string" ? data.mode : record.mode,
    name: text(data?.name, record.name),
    status: "status" in record ? record.status : null,
    updatedAt: record.updatedAt,
  };
}

// The batch a record's data holds, when it is one of the page's own: a known mode, the record's own id and
// project (a save fills the columns from the data, so data naming another row would move it there). Data
// that is no object at all cannot be read whatever its mode; a mode the page does not know is not judged
// further, as its shape is another version's.
function batchOf(record: MwJobRecord | MwPlanRecord): { data: Data; batch: Batch; shots: Data[] } | ForeignEntry {
  const data = parsed(record.dataJson);
  if (!data) return foreign(record, null, "unreadable");
  const mode = typeof data.mode === "string" ? data.mode : record.mode;
  if (!isWorkbenchMode(mode)) return foreign(record, data, "unknownMode");
  if (data.id !== record.id || data.projectId !== record.projectId) return foreign(record, data, "elsewhere");
  const shots = storedShots(data.shots);
  if (!isWorkbenchMode(data.mode) || !shots) return foreign(record, data, "unreadable");
  const batch: Batch = {
    id: record.id,
    projectId: record.projectId,
    mode: data.mode,
    name: text(data.name, record.name),
    settings: settingsOf(data.mode, data.settings),
    createdAt: time(data.createdAt, record.createdAt),
    updatedAt: time(data.updatedAt, record.updatedAt),
  };
  return { data, batch, shots };
}

/**
 * A stored job as the page shows it. A job stored as queued or generating belongs to a run that ended
 * with the program (the runner's own jobs are shown from the runner): it reads as interrupted.
 */
export function jobFromRecord(record: MwJobRecord): JobEntry {
  const read = batchOf(record);
  if ("kind" in read) return read;
  const { data, batch, shots } = read;
  const status = text(data.status, record.status);
  const job: WorkbenchJob = {
    ...data,
    ...batch,
    status: status === "queued" || status === "generating" ? "interrupted" : status,
    shots: shots.map(shot),
    planId: typeof data.planId === "string" ? data.planId : null,
  };
  return { kind: "job", job };
}

export function planFromRecord(record: MwPlanRecord): PlanEntry {
  const read = batchOf(record);
  if ("kind" in read) return read;
  const { data, batch, shots } = read;
  return { kind: "plan", plan: { ...data, ...batch, shots: shots.map(outline) } };
}

// A batch's record saved at `now`: the whole object in `dataJson`, the columns from the same object.
function savedColumns(batch: Batch, now: number) {
  const saved = { ...batch, updatedAt: now };
  return { id: saved.id, projectId: saved.projectId, mode: saved.mode, name: saved.name, dataJson: JSON.stringify(saved), createdAt: saved.createdAt, updatedAt: now };
}

export function jobRecord(job: WorkbenchJob, now: number): MwJobRecord {
  return { ...savedColumns(job, now), status: job.status };
}

export function planRecord(plan: WorkbenchPlan, now: number): MwPlanRecord {
  return savedColumns(plan, now);
}

/** How many pictures every shot of the job makes. */
export const picturesPerShotOf = (job: Pick<WorkbenchJob, "settings">): number => job.settings.picturesPerShot;

/** A shot is done once it has all its pictures. */
export const shotMissing = (job: Pick<WorkbenchJob, "settings">, each: Shot): boolean =>
  each.status !== "done" || each.pictures.length < picturesPerShotOf(job);

export interface Progress {
  shotsDone: number;
  shots: number;
  picturesDone: number;
  pictures: number;
}

export function progressOf(job: Pick<WorkbenchJob, "settings" | "shots">): Progress {
  const perShot = picturesPerShotOf(job);
  return {
    shotsDone: job.shots.filter((each) => !shotMissing(job, each)).length,
    shots: job.shots.length,
    picturesDone: job.shots.reduce((sum, each) => sum + Math.min(perShot, each.pictures.length), 0),
    pictures: job.shots.length * perShot,
  };
}

/** The status a run leaves: failed when every shot failed, completed when none is left to run. */
export function endStatus(job: Pick<WorkbenchJob, "settings" | "shots">, canceled: boolean): JobStatus {
  const missing = job.shots.filter((each) => shotMissing(job, each));
  if (missing.length === 0) return "completed";
  if (canceled) return "canceled";
  if (job.shots.every((each) => each.status === "failed")) return "failed";
  return missing.every((each) => each.status === "failed") ? "completed" : "canceled";
}

/** Newest first, as lists show them. */
export function newestFirst<T extends { updatedAt: number }>(list: T[]): T[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
}
