// What the project list, the asset library, a rename and an import say when the store did not do all that
// was asked: a list that could not be read is never shown as an empty one, and what was left undone is named.

import type { FileNotUpdated, SkippedFolder } from "../../api/project-store";
import { plainError, systemReason } from "../../shared/plain-errors";

type Language = "zh" | "en";

const WORDS = {
  zh: {
    projectsUnread: "项目列表没能读出来：",
    assetsUnread: "素材列表没能读出来：",
    diskFull: "磁盘已满",
    folderReadOnly: "数据文件夹不能写入",
    fileNotUpdated: (file: string, why: string) => `名称已保存，但项目文件没能一起更新：${file}（${why}）`,
    bindingNotInFile: (file: string, why: string) => `绑定已保存，但项目文件没能一起更新：${file}（${why}）`,
    damaged: "这个文件已损坏，读不出内容，原样留着",
    skipped: (folder: string) => `跳过了 ${folder}：`,
    damagedProject: "里面的 project.json 已损坏，读不出项目",
    unreadableProject: "里面的 project.json 读不了：",
    unopenedProject: "打不开这个文件夹，不知道里面有没有项目：",
  },
  en: {
    projectsUnread: "The project list could not be read: ",
    assetsUnread: "The asset list could not be read: ",
    diskFull: "the disk is full",
    folderReadOnly: "the data folder cannot be written",
    fileNotUpdated: (file: string, why: string) =>
      `The name is saved, but the project's file could not be updated with it: ${file} (${why})`,
    bindingNotInFile: (file: string, why: string) =>
      `The binding is saved, but the project's file could not be updated with it: ${file} (${why})`,
    damaged: "the file is damaged and cannot be read; it was left as it is",
    skipped: (folder: string) => `Skipped ${folder}: `,
    damagedProject: "its project.json is damaged and holds no project",
    unreadableProject: "its project.json cannot be read: ",
    unopenedProject: "the folder cannot be opened, so whether it holds a project is not known: ",
  },
};

// The two reasons a list of the data folder's database cannot be read that a user can mend are said of
// the data folder; every other reason in the pages' plain words.
function whyUnread(failure: unknown, language: Language): string {
  const reason = systemReason(failure);
  if (reason === "diskFull") return WORDS[language].diskFull;
  if (reason === "readOnly" || reason === "noPermission") return WORDS[language].folderReadOnly;
  return plainError(failure, language);
}

/** Said in place of the empty list when the project list or the asset library could not be read. */
export function listUnreadText(list: "projects" | "assets", failure: unknown, language: Language): string {
  const words = WORDS[language];
  return (list === "projects" ? words.projectsUnread : words.assetsUnread) + whyUnread(failure, language);
}

/** A rename (or a binding) stored in the database whose project.json kept the old one. */
export function fileNotUpdatedText(left: FileNotUpdated, language: Language, change: "name" | "binding" = "name"): string {
  const words = WORDS[language];
  const why = left.why === "damaged" ? words.damaged : plainError(left.detail, language);
  return (change === "name" ? words.fileNotUpdated : words.bindingNotInFile)(left.fileNotUpdated, why);
}

/** One line per folder an import passed over, saying why. */
export function skippedFoldersText(skipped: SkippedFolder[], language: Language): string {
  const words = WORDS[language];
  return skipped
    .map((folder) => {
      const why =
        folder.why === "damaged"
          ? words.damagedProject
          : (folder.why === "unopened" ? words.unopenedProject : words.unreadableProject) + plainError(folder.detail, language);
      return words.skipped(folder.folder) + why;
    })
    .join("\n");
}
