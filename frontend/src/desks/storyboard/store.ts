// Where the storyboard desk and the storyboard tool keep their work, in the store of the window's project.
// They replace each other in the same window, so that store hands the scene and the storyboard from one
// to the other.

import type { KeyValueStore } from "../project-store";
import { parseStoryboard, STORYBOARD_KEY, type StoryFrame } from "./frames";
import { parseScene, SCENE_TEMPLATES, type SornScene } from "./scene";

export const DESK_SCENE_KEY = "tarnis.sorn.scene";
export const DESK_PATH = "/sorn/index.html";
export const TOOL_PATH = "/sorn/storyboard/index.html";

/** What both pages say when they run outside the desktop app, where no asset library listens. */
export const NO_LIBRARY = "当前环境没有素材库——在桌面端里打开才有。";

export function loadStoryboard(storage: KeyValueStore): StoryFrame[] {
  return parseStoryboard(storage.getItem(STORYBOARD_KEY));
}

export function saveStoryboard(frames: readonly StoryFrame[], storage: KeyValueStore): void {
  storage.setItem(STORYBOARD_KEY, JSON.stringify(frames));
}

export function appendToStoryboard(frames: readonly StoryFrame[], storage: KeyValueStore): number {
  const all = [...loadStoryboard(storage), ...frames];
  saveStoryboard(all, storage);
  return all.length;
}

/** The desk's scene: the last one it worked on (or the tool sent back), else the first template. */
export function loadDeskScene(storage: KeyValueStore): SornScene {
  try {
    const text = storage.getItem(DESK_SCENE_KEY);
    if (text) return parseScene(JSON.parse(text));
  } catch {
    // a damaged store starts from a template
  }
  return SCENE_TEMPLATES[0].build();
}

export function saveDeskScene(scene: SornScene, storage: KeyValueStore): void {
  storage.setItem(DESK_SCENE_KEY, JSON.stringify(scene));
}
