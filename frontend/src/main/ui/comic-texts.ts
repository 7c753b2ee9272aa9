// The comic studio's texts in Chinese and English.

import { useTexts } from "../i18n";

const zh = {
  story: "故事原文",
  saveStory: "保存原文",
  saved: "已保存",
  characters: "角色",
  scenes: "场景",
  props: "道具",
  assetName: "名称",
  add: "添加",
  remove: "删除",
  chapter: "第 {n} 话",
  board: "分格",
  panelDescription: "分格描述",
  addPanel: "新增分格",
  saveBoard: "保存分格",
  chapterEnd: "本话结尾",
  saveChapterEnd: "保存结尾",
  versions: "版本",
  noVersion: "还没有版本",
  fromNode: "从画布图片写入新版本",
  chooseNode: "选择画布上的图片…",
  noImageNodes: "画布上还没有带图片的节点",
  makeCurrent: "设为当前",
  current: "当前",
  exportChapter: "导出本话",
  exports: "导出",
  exported: "已导出到 ",
  ltr: "从左到右",
  rtl: "从右到左",
  ttb: "从上到下",
};

export type ComicTextKey = keyof typeof zh;

const en: Record<ComicTextKey, string> = {
  story: "Story",
  saveStory: "Save story",
  saved: "Saved",
  characters: "Characters",
  scenes: "Scenes",
  props: "Props",
  assetName: "Name",
  add: "Add",
  remove: "Delete",
  chapter: "Chapter {n}",
  board: "Panels",
  panelDescription: "Panel description",
  addPanel: "Add panel",
  saveBoard: "Save panels",
  chapterEnd: "Chapter ending",
  saveChapterEnd: "Save ending",
  versions: "Versions",
  noVersion: "No version yet",
  fromNode: "Write a new version from a canvas image",
  chooseNode: "Choose a canvas image…",
  noImageNodes: "No node on the canvas holds an image",
  makeCurrent: "Make current",
  current: "current",
  exportChapter: "Export chapter",
  exports: "Exports",
  exported: "Exported to ",
  ltr: "Left to right",
  rtl: "Right to left",
  ttb: "Top to bottom",
};

export function useComicText(): (key: ComicTextKey) => string {
  return useTexts({ zh, en });
}
