// An episode's storyboard folder ("storyboard/epNN" of a script project): its storyboard (the drafted
// shots), its Markdown files and folders, and, where a folder has the layout of a storyboard scan
// ("assets/" and "outputs/<episode>/"), what the scan finds there for this episode.

import type { DirEntry } from "../../api/page-api";
import type { StoryboardScanResult } from "../../api/project-store";
import { joinPath, type WorkspaceFiles } from "./folders";
import { STORYBOARD_FOLDER, storyboardFolderName } from "./script-workspace";
import { STORYBOARD_FILE } from "./storyboard-stage";

export interface ScanFile {
  fileName: string;
  relativePath: string;
  fileType?: string;
}

export interface ScanEpisode {
  name: string;
  index: number;
  shotFile: ScanFile | null;
  otherFiles: ScanFile[];
}

/** What a scan found, with the folder its relative paths start from. */
export interface EpisodeScan {
  root: string;
  assets: ScanFile[];
  episodes: ScanEpisode[];
}

export interface EpisodeStoryboard {
  dir: string;
  /** The text of the episode's storyboard file; null when there is none. */
  storyboard: string | null;
  /** The Markdown files directly in the episode's folder, by name. */
  markdown: string[];
  /** The other entries, by name (folders end in "/"). */
  others: string[];
  scan: EpisodeScan | null;
}

export type Scanner = (path: string) => Promise<StoryboardScanResult>;

const SCAN_FOLDERS = ["assets", "outputs"];

export const episodeStoryboardDir = (projectDir: string, episode: number) =>
  joinPath(projectDir, STORYBOARD_FOLDER, storyboardFolderName(episode));

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === "object" && !Array.isArray(value);
const textOf = (value: unknown) => (typeof value === "string" ? value : "");

function fileOf(value: unknown): ScanFile | null {
  if (!isObject(value) || textOf(value.fileName) === "") return null;
  return { fileName: textOf(value.fileName), relativePath: textOf(value.relativePath), fileType: textOf(value.fileType) || undefined };
}

/** The scan's reply as the panel reads it; members of another shape are left out. */
export function readScan(root: string, reply: StoryboardScanResult): EpisodeScan {
  const assets = (Array.isArray(reply.assets) ? reply.assets : []).map(fileOf).filter((f): f is ScanFile => f !== null);
  const episodes = (Array.isArray(reply.episodes) ? reply.episodes : []).filter(isObject).map((episode) => ({
    name: textOf(episode.name),
    index: typeof episode.index === "number" ? episode.index : 0,
    shotFile: fileOf(episode.shotFile),
    otherFiles: (Array.isArray(episode.otherFiles) ? episode.otherFiles : []).map(fileOf).filter((f): f is ScanFile => f !== null),
  }));
  return { root, assets, episodes };
}

const entriesOf = async (fs: WorkspaceFiles, dir: string): Promise<DirEntry[]> => ((await fs.exists(dir)) ? fs.readDir(dir) : []);
const hasScanLayout = (entries: DirEntry[]) => entries.some((entry) => entry.isDirectory && SCAN_FOLDERS.includes(entry.name));

/**
 * The episode's storyboard folder as the workspace shows it. The scan runs on the episode's own folder
 * when it has the scan's layout, else on the project's storyboard folder when that has it (keeping only
 * this episode's outputs).
 */
export async function readEpisodeStoryboard(
  fs: WorkspaceFiles,
  projectDir: string,
  episode: number,
  scan: Scanner,
): Promise<EpisodeStoryboard> {
  const dir = episodeStoryboardDir(projectDir, episode);
  const entries = await entriesOf(fs, dir);
  const drafted = entries.some((entry) => entry.isFile && entry.name === STORYBOARD_FILE);
  const storyboard = drafted ? await fs.readTextFile(joinPath(dir, STORYBOARD_FILE)) : null;
  const byName = [...entries].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  const markdown = byName.filter((entry) => entry.isFile && /\.md$/i.test(entry.name)).map((entry) => entry.name);
  const others = byName
    .filter((entry) => !(entry.isFile && /\.md$/i.test(entry.name)))
    .map((entry) => (entry.isDirectory ? `${entry.name}/` : entry.name));

  let found: EpisodeScan | null = null;
  if (hasScanLayout(entries)) {
    found = readScan(dir, await scan(dir));
  } else {
    const root = joinPath(projectDir, STORYBOARD_FOLDER);
    if (hasScanLayout(await entriesOf(fs, root))) {
      const whole = readScan(root, await scan(root));
      found = { ...whole, episodes: whole.episodes.filter((each) => each.index === episode) };
    }
  }
  return { dir, storyboard, markdown, others, scan: found };
}
