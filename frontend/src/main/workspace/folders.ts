// Folder helpers shared by the script workspace and the comic studio: where the workspace lives, joining
// paths, and reading the folders that hold a given file.

import { errorText, files as pluginFiles, paths, type Files } from "../../api/page-api";

/** The file operations the workspace needs; the plug-in in the app, an in-memory stand-in in tests. */
export type WorkspaceFiles = Pick<
  Files,
  "exists" | "mkdirAll" | "readDir" | "readTextFile" | "writeTextFile" | "remove"
>;

export const WORKSPACE_FOLDER = "storyboard-workspace";

/** Where the workspace lives; `unusable` is why it is not in Documents, when it cannot be. */
export interface WorkspacePlace {
  root: string;
  unusable: string | null;
}

/** The folders that can hold the workspace, in the order they are tried. */
export interface PlaceFolders {
  documentDir(): Promise<string>;
  homeDir(): Promise<string>;
  appDataDir(): Promise<string>;
  join(...parts: string[]): Promise<string>;
}

/**
 * The workspace root: inside the user's Documents folder. When that folder cannot be named (its name is not
 * UTF-8, as a folder named under another code page is), the workspace works from HOME's own "Documents"
 * instead, where users look for their documents, then from the application data folder; `unusable` says why.
 */
export async function workspacePlace(folders: PlaceFolders = paths): Promise<WorkspacePlace> {
  let unusable: string;
  try {
    return { root: await folders.join(await folders.documentDir(), WORKSPACE_FOLDER), unusable: null };
  } catch (error) {
    unusable = errorText(error);
  }
  const elsewhere = [
    async () => folders.join(await folders.homeDir(), "Documents", WORKSPACE_FOLDER),
    async () => folders.join(await folders.appDataDir(), WORKSPACE_FOLDER),
  ];
  for (const place of elsewhere) {
    try {
      return { root: await place(), unusable };
    } catch {
      // The next place, or the reason for Documents below.
    }
  }
  throw new Error(unusable);
}

/** The workspace root (see workspacePlace). */
export async function workspaceRoot(): Promise<string> {
  return (await workspacePlace()).root;
}

export const appFiles: WorkspaceFiles = pluginFiles;

/** Joins with "/" (accepted on every platform), without doubling separators. */
export function joinPath(base: string, ...parts: string[]): string {
  return [base.replace(/[\\/]+$/, ""), ...parts].join("/");
}

/** Pretty-printed JSON, as the workspace files are meant to be read by people too. */
export function prettyJson(value: unknown): string {
  return `${JSON.stringify(value, null, 2)}\n`;
}

/** A number with at least `digits` digits: 3 → "03" for two. */
export function padNumber(n: number, digits: number): string {
  if (!Number.isInteger(n) || n < 0) throw new Error(`not a valid number: ${n}`);
  return String(n).padStart(digits, "0");
}

/** A JSON file's content, or null when it is missing, unreadable or not a JSON object. */
export async function readJsonObject(fs: WorkspaceFiles, path: string): Promise<Record<string, unknown> | null> {
  try {
    const value: unknown = JSON.parse(await fs.readTextFile(path));
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/**
 * The sub-folders of `root` whose `marker` file is a readable JSON object, with that content. A missing root
 * is created first, so a new workspace lists as empty rather than failing.
 */
export async function foldersWith(
  fs: WorkspaceFiles,
  root: string,
  marker: string,
): Promise<Array<{ folder: string; dir: string; content: Record<string, unknown> }>> {
  if (!(await fs.exists(root))) await fs.mkdirAll(root);
  let names: string[];
  try {
    names = await subfolders(fs, root);
  } catch (error) {
    throw new Error(`cannot read ${root}: ${errorText(error)}`);
  }
  const found = [];
  for (const folder of names) {
    const dir = joinPath(root, folder);
    const content = await readJsonObject(fs, joinPath(dir, marker));
    if (content) found.push({ folder, dir, content });
  }
  return found;
}

/** The names of the folders directly inside `dir`, sorted; none when it is missing. */
export async function subfolders(fs: WorkspaceFiles, dir: string): Promise<string[]> {
  if (!(await fs.exists(dir))) return [];
  return (await fs.readDir(dir))
    .filter((entry) => entry.isDirectory)
    .map((entry) => entry.name)
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
