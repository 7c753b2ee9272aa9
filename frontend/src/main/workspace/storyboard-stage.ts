// The storyboard stage of a script project: an episode's shots (what the frame shows and how the camera
// moves), drafted from the episode's chapter and kept as a Markdown table in its storyboard folder, where
// people read it and the workspace reads it back.

import { readShotPlan, type Shot } from "../canvas/nodes/blueprint";
import { episodeStoryboardDir } from "./episode-storyboard";
import { joinPath } from "./folders";

export const STORYBOARD_FILE = "storyboard.md";

/** "storyboard/ep03/storyboard.md" of the project. */
export const storyboardPath = (projectDir: string, episode: number) => joinPath(episodeStoryboardDir(projectDir, episode), STORYBOARD_FILE);

// One table cell: a bar would end the cell and a line break the row.
const cell = (text: string) => text.replace(/\s*\n\s*/g, " ").replace(/\|/g, "\\|").trim();

/** The episode's shots as the Markdown the storyboard file holds. */
export function storyboardMarkdown(episode: number, shots: Shot[]): string {
  const rows = shots.map((shot, index) => `| ${index + 1} | ${cell(shot.description)} | ${cell(shot.camera)} |`);
  return [`# 第${episode}集 分镜`, "", "| 镜头 | 画面 | 机位/运镜 |", "| --- | --- | --- |", ...rows, ""].join("\n");
}

/** The storyboard file for a draft of the writing service (a JSON list, a Markdown table, or a shot a line). */
export function storyboardFromDraft(episode: number, draft: string): string {
  const shots = readShotPlan(draft);
  if (shots.length === 0) throw new Error("写作服务的分镜草稿里没有镜头");
  return storyboardMarkdown(episode, shots);
}
