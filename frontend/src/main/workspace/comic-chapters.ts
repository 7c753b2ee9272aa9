// A comic work's chapters: one folder per chapter named by its number with three digits, holding the
// board (its panels in reading order, each with a description), the chapter's end note, the exported
// pages and one folder per panel with the panel's image versions listed in "versions.json".

import { joinPath, padNumber, prettyJson, readJsonObject, subfolders, type WorkspaceFiles } from "./folders";

export const BOARD_FILE = "board.json";
export const CHAPTER_END_FILE = "chapter_end.json";
export const VERSIONS_FILE = "versions.json";

export interface BoardPanel {
  id: string;
  description: string;
}

export interface Board {
  version: 1;
  chapter: number;
  panels: BoardPanel[];
}

export interface ChapterEnd {
  version: 1;
  chapter: number;
  /** What the chapter ends on, carried into the next one. */
  summary: string;
}

export interface PanelVersion {
  id: string;
  /** The image's file name inside the panel's folder. */
  file: string;
  createdAt: string;
  /** Where the image came from (a node's image source). */
  source: string;
}

export interface PanelVersions {
  version: 1;
  current: string | null;
  versions: PanelVersion[];
}

/** Writes an image source into a folder under a wished name; gives the written file's path. */
export type SaveImage = (source: string, targetDir: string, suggestedName: string) => Promise<string>;

/** "007": a chapter folder is its number with three digits. */
export const chapterFolderName = (chapter: number) => padNumber(chapter, 3);
export const chapterDir = (workDir: string, chapter: number) => joinPath(workDir, "chapters", chapterFolderName(chapter));
export const panelDir = (dir: string, panelId: string) => joinPath(dir, "panels", panelId);

const text = (value: unknown) => (typeof value === "string" ? value : "");
const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** Creates chapter "NNN" with its board, end note and the exports and panels folders; returns its folder. */
export async function createChapter(fs: WorkspaceFiles, workDir: string, chapter: number): Promise<string> {
  const dir = chapterDir(workDir, chapter);
  if (await fs.exists(dir)) throw new Error(`第 ${chapter} 话已存在`);
  await fs.mkdirAll(joinPath(dir, "exports"));
  await fs.mkdirAll(joinPath(dir, "panels"));
  await writeBoard(fs, dir, { version: 1, chapter, panels: [] });
  await writeChapterEnd(fs, dir, { version: 1, chapter, summary: "" });
  return dir;
}

/** The chapter numbers of a work, in order. */
export async function listChapters(fs: WorkspaceFiles, workDir: string): Promise<number[]> {
  const names = await subfolders(fs, joinPath(workDir, "chapters"));
  return names.filter((name) => /^\d{3,}$/.test(name)).map(Number).sort((a, b) => a - b);
}

const chapterOf = (dir: string) => Number(baseName(dir)) || 0;

/** The chapter's board; a missing or unreadable file reads as a board without panels. */
export async function readBoard(fs: WorkspaceFiles, dir: string): Promise<Board> {
  const content = await readJsonObject(fs, joinPath(dir, BOARD_FILE));
  const panels = Array.isArray(content?.panels) ? content.panels : [];
  return {
    version: 1,
    chapter: typeof content?.chapter === "number" ? content.chapter : chapterOf(dir),
    panels: panels
      .filter((panel): panel is Record<string, unknown> => !!panel && typeof panel === "object" && text(panel.id) !== "")
      .map((panel) => ({ id: text(panel.id), description: text(panel.description) })),
  };
}

export async function writeBoard(fs: WorkspaceFiles, dir: string, board: Board): Promise<void> {
  await fs.writeTextFile(joinPath(dir, BOARD_FILE), prettyJson(board));
}

export async function readChapterEnd(fs: WorkspaceFiles, dir: string): Promise<ChapterEnd> {
  const content = await readJsonObject(fs, joinPath(dir, CHAPTER_END_FILE));
  return {
    version: 1,
    chapter: typeof content?.chapter === "number" ? content.chapter : chapterOf(dir),
    summary: text(content?.summary),
  };
}

export async function writeChapterEnd(fs: WorkspaceFiles, dir: string, end: ChapterEnd): Promise<void> {
  await fs.writeTextFile(joinPath(dir, CHAPTER_END_FILE), prettyJson(end));
}

/** Adds a panel at the end of the board, with its folder and an empty version list; gives its id. */
export async function addPanel(fs: WorkspaceFiles, dir: string, description: string): Promise<string> {
  const board = await readBoard(fs, dir);
  const taken = new Set([...board.panels.map((panel) => panel.id), ...(await subfolders(fs, joinPath(dir, "panels")))]);
  let number = board.panels.length + 1;
  while (taken.has(padNumber(number, 2))) number += 1;
  const id = padNumber(number, 2);
  await fs.mkdirAll(panelDir(dir, id));
  await writeVersions(fs, panelDir(dir, id), { version: 1, current: null, versions: [] });
  await writeBoard(fs, dir, { ...board, panels: [...board.panels, { id, description }] });
  return id;
}

/** A panel's versions; a missing or unreadable list reads as none. */
export async function readVersions(fs: WorkspaceFiles, dir: string): Promise<PanelVersions> {
  const content = await readJsonObject(fs, joinPath(dir, VERSIONS_FILE));
  const versions = (Array.isArray(content?.versions) ? content.versions : [])
    .filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === "object")
    .map((entry) => ({ id: text(entry.id), file: text(entry.file), createdAt: text(entry.createdAt), source: text(entry.source) }))
    .filter((entry) => entry.id !== "" && entry.file !== "");
  const current = text(content?.current);
  return { version: 1, current: versions.some((entry) => entry.id === current) ? current : (versions.at(-1)?.id ?? null), versions };
}

async function writeVersions(fs: WorkspaceFiles, dir: string, versions: PanelVersions): Promise<void> {
  await fs.writeTextFile(joinPath(dir, VERSIONS_FILE), prettyJson(versions));
}

/**
 * Writes an image as the panel's next version ("v1", "v2" …) into its folder and makes it the current
 * one. The image is written first, so a version is only listed once its file exists.
 */
export async function addPanelVersion(
  fs: WorkspaceFiles,
  dir: string,
  panelId: string,
  source: string,
  saveImage: SaveImage,
  now: Date = new Date(),
): Promise<PanelVersion> {
  const folder = panelDir(dir, panelId);
  const list = await readVersions(fs, folder);
  const highest = list.versions.reduce((top, entry) => Math.max(top, Number(entry.id.replace(/^v/, "")) || 0), 0);
  const id = `v${highest + 1}`;
  const path = await saveImage(source, folder, id);
  const version = { id, file: baseName(path), createdAt: now.toISOString(), source };
  await writeVersions(fs, folder, { version: 1, current: id, versions: [...list.versions, version] });
  return version;
}

export async function setCurrentVersion(fs: WorkspaceFiles, dir: string, panelId: string, versionId: string): Promise<void> {
  const folder = panelDir(dir, panelId);
  const list = await readVersions(fs, folder);
  if (!list.versions.some((entry) => entry.id === versionId)) throw new Error(`没有这个版本：${versionId}`);
  await writeVersions(fs, folder, { ...list, current: versionId });
}

/** The current image of every panel on the board that has one, in board order, as file paths. */
export async function currentPanelImages(fs: WorkspaceFiles, dir: string): Promise<string[]> {
  const board = await readBoard(fs, dir);
  const images: string[] = [];
  for (const panel of board.panels) {
    const list = await readVersions(fs, panelDir(dir, panel.id));
    const current = list.versions.find((entry) => entry.id === list.current);
    if (current) images.push(joinPath(panelDir(dir, panel.id), current.file));
  }
  return images;
}

/** The exported pages of a chapter, by file name. */
export async function listExports(fs: WorkspaceFiles, dir: string): Promise<string[]> {
  const folder = joinPath(dir, "exports");
  if (!(await fs.exists(folder))) return [];
  return (await fs.readDir(folder))
    .filter((entry) => entry.isFile)
    .map((entry) => entry.name)
    .sort();
}

/**
 * How a chapter's panels sit on its exported page: one column for a top-to-bottom strip, else two
 * columns read in the work's direction (right to left mirrors each row).
 */
export function pageLayout(images: string[], readingDirection: string): { frames: string[]; rows: number; cols: number } {
  const cols = readingDirection === "ttb" ? 1 : Math.min(2, Math.max(1, images.length));
  const rows = Math.max(1, Math.ceil(images.length / cols));
  const frames: string[] = [];
  for (let row = 0; row < rows; row++) {
    const line = images.slice(row * cols, row * cols + cols);
    frames.push(...(readingDirection === "rtl" ? line.reverse() : line));
  }
  return { frames, rows, cols };
}

/**
 * Exports the chapter as one page of its panels' current images into its "exports" folder; gives the
 * written file's path. `merge` composes the page and gives the composed image's source.
 */
export async function exportChapter(
  fs: WorkspaceFiles,
  dir: string,
  readingDirection: string,
  merge: (layout: { frames: string[]; rows: number; cols: number }) => Promise<string>,
  saveImage: SaveImage,
): Promise<string> {
  const images = await currentPanelImages(fs, dir);
  if (images.length === 0) throw new Error("这一话还没有任何分格图片");
  const page = await merge(pageLayout(images, readingDirection));
  return saveImage(page, joinPath(dir, "exports"), `chapter-${baseName(dir)}`);
}
