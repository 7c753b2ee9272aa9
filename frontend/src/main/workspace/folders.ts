// Folder helpers shared by the script workspace and the comic studio: where the workspace lives, joining
// paths, and reading the folders that hold a given file.

import { errorText, files as pluginFiles, paths, type Files } from "../../api/page-api";

/** The file operations the workspace needs; the plug-in in the app, an in-memory stand-in in tests. */
export type WorkspaceFiles = Pick<
  Files,
  "exists" | "mkdirAll" | "readDir" | "readTextFile" | "writeTextFile" | "remove"
>;

export const WORKSPACE_FOLDER = "storyboard-workspace";

/** The workspace root inside the user's Documents folder. */
export async function workspaceRoot(): Promise<string> {
  return paths.join(await paths.documentDir(), WORKSPACE_FOLDER);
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
