// A task's state as a user reads it. The services a task runs on (the writing service, skills, the
// ComfyUI mirror, video generation, the Jimeng tool's install, the workbench's jobs and shots) each report it in their own
// English words; a page shows none of them raw. A word not in the table is read as running, finished or
// failed, as the pages' polling reads it.

import { useContext } from "react";
import { taskState } from "./canvas/nodes/poll";
import { LanguageContext } from "./i18n";
import type { Language } from "./shell/settings";

type Words = Record<Language, string>;

const RUNNING: Words = { zh: "进行中", en: "running" };
const DONE: Words = { zh: "已完成", en: "done" };
const FAILED: Words = { zh: "失败", en: "failed" };

const STATES: Record<string, Words> = {
  draft: { zh: "草稿", en: "draft" },
  queued: { zh: "排队中", en: "queued" },
  queueing: { zh: "排队中", en: "queued" },
  pending: { zh: "等待中", en: "pending" },
  submitted: { zh: "已提交", en: "submitted" },
  created: { zh: "已提交", en: "submitted" },
  waiting: { zh: "等待确认", en: "waiting for confirmation" },
  running: RUNNING,
  in_progress: RUNNING,
  processing: { zh: "处理中", en: "processing" },
  generating: { zh: "生成中", en: "generating" },
  writing: { zh: "写作中", en: "writing" },
  uploading: { zh: "上传中", en: "uploading" },
  downloading: { zh: "下载中", en: "downloading" },
  verifying: { zh: "校验中", en: "verifying" },
  installing: { zh: "安装中", en: "installing" },
  completed: DONE,
  interrupted: { zh: "已中断", en: "interrupted" },
  cancelling: { zh: "正在取消", en: "cancelling" },
  cancelled: { zh: "已取消", en: "cancelled" },
  canceled: { zh: "已取消", en: "cancelled" },
  expired: { zh: "已过期", en: "expired" },
  unknown: { zh: "状态未知", en: "unknown" },
};

/** The state word `status` (any case, with spaces or hyphens) in the user's language. */
export function taskStateText(status: string, language: Language): string {
  const word = status.trim().toLowerCase().replace(/[\s-]+/g, "_");
  const known = STATES[word];
  if (known) return known[language];
  const state = taskState(word);
  return (state === "done" ? DONE : state === "failed" ? FAILED : RUNNING)[language];
}

/** `taskStateText` in the language the user chose. */
export function useTaskStateText(): (status: string) => string {
  const language = useContext(LanguageContext);
  return (status) => taskStateText(status, language);
}
