// Comic works: the folder "comics" in the workspace root, one folder per work named from its title, with
// the work's settings, its progress, the story text, asset folders and one folder per chapter.

import { foldersWith, joinPath, prettyJson, readJsonObject, subfolders, type WorkspaceFiles } from "./folders";

export const COMICS_FOLDER = "comics";
export const COMIC_FILE = "comic.json";
export const COMIC_STATE_FILE = ".state.json";
export const ASSET_KINDS = ["characters", "scenes", "props"] as const;
export type AssetKind = (typeof ASSET_KINDS)[number];

export const EMPTY_TITLE = "作品名不合法：去掉非法字符后为空";

export interface ComicSettings {
  reading_direction: string;
  [setting: string]: unknown;
}

export interface ComicWork {
  folder: string;
  dir: string;
  comic: Record<string, unknown> & { title: string };
}

export interface ComicState {
  version: 1;
  current_chapter: number | null;
  last_task_id: string | null;
}

const FORBIDDEN = /[\u0000-\u001f<>:"/\\|?*]/g;

/**
 * The folder name for a title (also used for asset names): NFC, without control characters and the nine
 * characters no file name may hold, trimmed, without leading or trailing dots. Throws when nothing is left.
 */
export function sanitizeTitle(title: string): string {
  let name = title.normalize("NFC").replace(FORBIDDEN, "");
  for (let previous = ""; previous !== name; ) {
    previous = name;
    name = name.trim().replace(/^\.+|\.+$/g, "");
  }
  if (!name) throw new Error(EMPTY_TITLE);
  return name;
}

export const comicsRoot = (workspaceRoot: string) => joinPath(workspaceRoot, COMICS_FOLDER);

/** Every work folder with a readable settings file, by folder name; a missing folder is created and lists as empty. */
export async function listComics(fs: WorkspaceFiles, workspaceRoot: string): Promise<ComicWork[]> {
  const found = await foldersWith(fs, comicsRoot(workspaceRoot), COMIC_FILE);
  return found.map(({ folder, dir, content }) => ({
    folder,
    dir,
    comic: { ...content, title: typeof content.title === "string" ? content.title : folder },
  }));
}

/** Creates a work; refuses a title that sanitises to nothing or a folder that exists, writing nothing. */
export async function createComic(
  fs: WorkspaceFiles,
  workspaceRoot: string,
  title: string,
  settings: ComicSettings,
  story = "",
): Promise<ComicWork> {
  const folder = sanitizeTitle(title);
  const dir = joinPath(comicsRoot(workspaceRoot), folder);
  if (await fs.exists(dir)) throw new Error(`作品 "${folder}" 已存在`);
  const comic = { ...settings, version: 1, title, reading_direction: settings.reading_direction };
  await fs.mkdirAll(joinPath(dir, "story"));
  for (const kind of [...ASSET_KINDS, "chapters"]) await fs.mkdirAll(joinPath(dir, kind));
  await fs.writeTextFile(joinPath(dir, COMIC_FILE), prettyJson(comic));
  await writeComicState(fs, dir, { version: 1, current_chapter: null, last_task_id: null });
  await fs.writeTextFile(joinPath(dir, "story", "origin.txt"), story);
  return { folder, dir, comic };
}

/** The work's progress; a missing or unreadable file reads as nothing done yet. */
export async function readComicState(fs: WorkspaceFiles, dir: string): Promise<ComicState> {
  const content = await readJsonObject(fs, joinPath(dir, COMIC_STATE_FILE));
  return {
    version: 1,
    current_chapter: typeof content?.current_chapter === "number" ? content.current_chapter : null,
    last_task_id: typeof content?.last_task_id === "string" ? content.last_task_id : null,
  };
}

export async function writeComicState(fs: WorkspaceFiles, dir: string, state: ComicState): Promise<void> {
  await fs.writeTextFile(joinPath(dir, COMIC_STATE_FILE), prettyJson(state));
}

export const storyPath = (dir: string) => joinPath(dir, "story", "origin.txt");

/** The work's story text; a missing file reads as empty. */
export async function readStory(fs: WorkspaceFiles, dir: string): Promise<string> {
  const path = storyPath(dir);
  return (await fs.exists(path)) ? fs.readTextFile(path) : "";
}

export async function writeStory(fs: WorkspaceFiles, dir: string, text: string): Promise<void> {
  await fs.mkdirAll(joinPath(dir, "story"));
  await fs.writeTextFile(storyPath(dir), text);
}

/** Adds an asset folder under its kind, named like a work title; an existing one is kept. */
export async function createAssetFolder(fs: WorkspaceFiles, dir: string, kind: AssetKind, name: string): Promise<string> {
  const path = joinPath(dir, kind, sanitizeTitle(name));
  await fs.mkdirAll(path);
  return path;
}

/** The asset folders of a kind, by name; none when the kind's folder is missing. */
export async function listAssetFolders(fs: WorkspaceFiles, dir: string, kind: AssetKind): Promise<string[]> {
  return subfolders(fs, joinPath(dir, kind));
}

/** Removes one asset folder with its files; a name that is not one folder of the kind is refused. */
export async function deleteAssetFolder(fs: WorkspaceFiles, dir: string, kind: AssetKind, name: string): Promise<void> {
  if (sanitizeTitle(name) !== name) throw new Error(`不是素材文件夹：${name}`);
  const path = joinPath(dir, kind, name);
  if (!(await fs.exists(path))) throw new Error(`素材文件夹不存在：${name}`);
  await fs.remove(path, { recursive: true });
}

/** Deletes a work, but only a folder that really is one (it holds "comic.json"). */
export async function deleteComic(fs: WorkspaceFiles, dir: string): Promise<void> {
  if (!(await fs.exists(joinPath(dir, COMIC_FILE)))) throw new Error(`不是漫画作品文件夹（缺少 ${COMIC_FILE}）：${dir}`);
  await fs.remove(dir, { recursive: true });
}
