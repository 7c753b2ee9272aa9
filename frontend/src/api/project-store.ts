// Commands of the project store: project records, custom project folders, storyboard folders and the model
// workbench's jobs and plans. Outside the desktop container each one warns and answers an empty value.

import { projectCall } from "./calls";

export interface ProjectSummary {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  nodeCount: number;
  rootPath: string | null;
  category: string | null;
  scriptProjectName: string | null;
  scriptProjectDir: string | null;
  comicProjectName: string | null;
  comicProjectDir: string | null;
}

/** A whole project; every `…Json` member holds compact JSON text. */
export interface ProjectRecord extends ProjectSummary {
  nodesJson: string;
  edgesJson: string;
  viewportJson: string;
  historyJson: string;
}

/** A model-workbench job; `dataJson` holds the whole job object. */
export interface MwJobRecord {
  id: string;
  projectId: string;
  mode: string;
  status: string;
  name: string;
  dataJson: string;
  createdAt: number;
  updatedAt: number;
}

export type MwPlanRecord = Omit<MwJobRecord, "status">;

export interface StoryboardScanResult {
  rootPath?: string;
  assets?: unknown[];
  episodes?: unknown[];
}

/**
 * What an update stored in the project's row could not carry into its project.json: "damaged" (the file
 * does not read, or holds no JSON, and was left as it is) or "unwritten" (it could not be written); the
 * update answers null when it did everything.
 */
export interface FileNotUpdated {
  fileNotUpdated: string;
  why: "damaged" | "unwritten";
  detail: string;
}

/**
 * A folder an import passed over: "unopened" (it could not be looked into, so it may hold a project), or one
 * holding a project.json that is "unreadable" or "damaged" (no project in it).
 */
export interface SkippedFolder {
  folder: string;
  why: "unopened" | "unreadable" | "damaged";
  detail: string;
}

export interface ImportReport {
  imported: ProjectSummary[];
  skipped: SkippedFolder[];
}

export const listProjectSummaries = () => projectCall<ProjectSummary[]>("list_project_summaries", {}, []);
export const getProjectRecord = (projectId: string) =>
  projectCall<ProjectRecord | null | undefined>("get_project_record", { projectId }, undefined);
export const upsertProjectRecord = (record: ProjectRecord) =>
  projectCall<void>("upsert_project_record", { record }, undefined);
export const updateProjectViewportRecord = (projectId: string, viewportJson: string) =>
  projectCall<FileNotUpdated | null | undefined>("update_project_viewport_record", { projectId, viewportJson }, undefined);
export const updateProjectMetaRecord = (projectId: string, name: string, category: string | null, updatedAt: number) =>
  projectCall<FileNotUpdated | null | undefined>("update_project_meta_record", { projectId, name, category, updatedAt }, undefined);
export const updateProjectScriptBinding = (
  projectId: string,
  scriptProjectName: string | null,
  scriptProjectDir: string | null,
) =>
  projectCall<FileNotUpdated | null | undefined>(
    "update_project_script_binding",
    { projectId, scriptProjectName, scriptProjectDir },
    undefined,
  );
export const updateProjectComicBinding = (
  projectId: string,
  comicProjectName: string | null,
  comicProjectDir: string | null,
) =>
  projectCall<FileNotUpdated | null | undefined>(
    "update_project_comic_binding",
    { projectId, comicProjectName, comicProjectDir },
    undefined,
  );
export const deleteProjectRecord = (projectId: string) =>
  projectCall<void>("delete_project_record", { projectId }, undefined);
export const initCustomProjectDirectory = (rootPath: string, projectId: string) =>
  projectCall<void>("init_custom_project_directory", { rootPath, projectId }, undefined);
export const deleteCustomProjectDirectory = (rootPath: string, projectId: string) =>
  projectCall<void>("delete_custom_project_directory", { rootPath, projectId }, undefined);
/** The projects imported, and the folders passed over with the reason. */
export const importProjectFromDirectory = (rootPath: string) =>
  projectCall<ImportReport>("import_project_from_directory", { rootPath, reportSkipped: true }, { imported: [], skipped: [] });
export const getDefaultProjectDir = () => projectCall<string | undefined>("get_default_project_dir", {}, undefined);
export const scanStoryboardDirectory = (path: string) =>
  projectCall<StoryboardScanResult>("scan_storyboard_directory", { path }, {});
export const readTextFile = (path: string) => projectCall<string | Record<string, never>>("read_text_file", { path }, {});

export const listMwJobs = (projectId: string) => projectCall<MwJobRecord[]>("list_mw_jobs", { projectId }, []);
export const upsertMwJob = (job: MwJobRecord) => projectCall<void>("upsert_mw_job", { job }, undefined);
export const deleteMwJob = (jobId: string) => projectCall<void>("delete_mw_job", { jobId }, undefined);
export const listMwPlans = (projectId: string) => projectCall<MwPlanRecord[]>("list_mw_plans", { projectId }, []);
export const upsertMwPlan = (plan: MwPlanRecord) => projectCall<void>("upsert_mw_plan", { plan }, undefined);
export const deleteMwPlan = (planId: string) => projectCall<void>("delete_mw_plan", { planId }, undefined);
