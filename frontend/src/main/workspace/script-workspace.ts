// Script projects: one folder per project in the workspace root, with its state file, the outline,
// characters and chapter index as Markdown, one file per episode and one storyboard folder per episode.

import { foldersWith, joinPath, padNumber, prettyJson, readJsonObject, type WorkspaceFiles } from "./folders";

export const STATE_FILE = ".project-state.json";
export const OUTLINE_FILE = "outline.md";
export const CHARACTER_FILE = "character.md";
export const CHAPTER_INDEX_FILE = "chapter_index.md";
export const CHAPTERS_FOLDER = "chapters";
export const STORYBOARD_FOLDER = "storyboard";

export const STAGES = ["outline", "character", "catalog", "chapters", "storyboard"] as const;
export type Stage = (typeof STAGES)[number];

export interface ScriptProjectState {
  name: string;
  genre: string;
  createdAt: string;
  stages: Record<Stage, string>;
}

export interface ScriptProject {
  name: string;
  dir: string;
  state: ScriptProjectState;
}

/** "Episode-03.md": the episode number with at least two digits. */
export const episodeFileName = (episode: number) => `Episode-${padNumber(episode, 2)}.md`;
/** "ep03": the storyboard folder of an episode. */
export const storyboardFolderName = (episode: number) => `ep${padNumber(episode, 2)}`;

/**
 * Why `name` cannot name a project folder, or null when it can. The folder is named after the project as
 * typed, so anything that is not one plain path component would write outside the workspace.
 */
export function scriptNameProblem(name: string): string | null {
  if (name.trim() === "") return "项目名不能为空";
  if (name === "." || name === "..") return `项目名不能是 "${name}"`;
  if (/[/\\\0]/.test(name)) return "项目名不能包含 /、\\ 或空字符";
  if (/^[A-Za-z]:/.test(name)) return "项目名不能是一个路径";
  return null;
}

function readState(content: Record<string, unknown>, folder: string): ScriptProjectState {
  const stages = (content.stages && typeof content.stages === "object" ? content.stages : {}) as Record<string, unknown>;
  return {
    name: typeof content.name === "string" ? content.name : folder,
    genre: typeof content.genre === "string" ? content.genre : "",
    createdAt: typeof content.createdAt === "string" ? content.createdAt : "",
    stages: Object.fromEntries(
      STAGES.map((stage) => [stage, typeof stages[stage] === "string" ? stages[stage] : "pending"]),
    ) as Record<Stage, string>,
  };
}

/** Every sub-folder of the root holding a readable state file; a missing root is created and lists as empty. */
export async function listScriptProjects(fs: WorkspaceFiles, root: string): Promise<ScriptProject[]> {
  const found = await foldersWith(fs, root, STATE_FILE);
  return found.map(({ folder, dir, content }) => ({ name: folder, dir, state: readState(content, folder) }));
}

/**
 * Creates the project folder with its files; refuses an unsafe name or an existing folder, writing nothing. A creation
 * that fails on the way removes what it made.
 */
export async function createScriptProject(
  fs: WorkspaceFiles,
  root: string,
  name: string,
  genre: string,
  now: Date = new Date(),
): Promise<ScriptProject> {
  const problem = scriptNameProblem(name);
  if (problem) throw new Error(problem);
  const dir = joinPath(root, name);
  if (await fs.exists(dir)) throw new Error(`项目 "${name}" 已存在`);
  const state: ScriptProjectState = {
    name,
    genre,
    createdAt: now.toISOString(),
    stages: Object.fromEntries(STAGES.map((stage) => [stage, "pending"])) as Record<Stage, string>,
  };
  try {
    await fs.mkdirAll(joinPath(dir, CHAPTERS_FOLDER));
    await fs.mkdirAll(joinPath(dir, STORYBOARD_FOLDER));
    await fs.writeTextFile(joinPath(dir, STATE_FILE), prettyJson(state));
    await ensureDocuments(fs, dir);
  } catch (error) {
    // The folder was not there before: a project that could not be made leaves none of its empty folders behind.
    await fs.remove(dir, { recursive: true }).catch(() => undefined);
    throw error;
  }
  return { name, dir, state };
}

/** The three Markdown documents, each created empty when missing (an existing one is left alone). */
export async function ensureDocuments(fs: WorkspaceFiles, dir: string): Promise<void> {
  for (const file of [OUTLINE_FILE, CHARACTER_FILE, CHAPTER_INDEX_FILE]) {
    const path = joinPath(dir, file);
    if (!(await fs.exists(path))) await fs.writeTextFile(path, "");
  }
}

/** Reads a document; a missing one reads as empty. */
export async function readDocument(fs: WorkspaceFiles, dir: string, file: string): Promise<string> {
  const path = joinPath(dir, file);
  return (await fs.exists(path)) ? fs.readTextFile(path) : "";
}

export const episodePath = (dir: string, episode: number) => joinPath(dir, CHAPTERS_FOLDER, episodeFileName(episode));

/** Writes one episode's script and makes sure its storyboard folder exists. */
export async function writeEpisode(fs: WorkspaceFiles, dir: string, episode: number, text: string): Promise<void> {
  await fs.mkdirAll(joinPath(dir, CHAPTERS_FOLDER));
  await fs.writeTextFile(episodePath(dir, episode), text);
  await fs.mkdirAll(joinPath(dir, STORYBOARD_FOLDER, storyboardFolderName(episode)));
}

/** The episode numbers that have a script file, in order. */
export async function listEpisodes(fs: WorkspaceFiles, dir: string): Promise<number[]> {
  const chapters = joinPath(dir, CHAPTERS_FOLDER);
  if (!(await fs.exists(chapters))) return [];
  const numbers = (await fs.readDir(chapters))
    .map((entry) => /^Episode-(\d{2,})\.md$/.exec(entry.name))
    .filter((match): match is RegExpExecArray => !!match)
    .map((match) => Number(match[1]));
  return numbers.sort((a, b) => a - b);
}

/** Marks one stage of the project, keeping every other member of the state file as it was. */
export async function setStage(fs: WorkspaceFiles, dir: string, stage: Stage, status: string): Promise<void> {
  const path = joinPath(dir, STATE_FILE);
  const content = await readJsonObject(fs, path);
  if (!content) throw new Error(`cannot read ${path}`);
  const stages = content.stages && typeof content.stages === "object" ? content.stages : {};
  await fs.writeTextFile(path, prettyJson({ ...content, stages: { ...stages, [stage]: status } }));
}
