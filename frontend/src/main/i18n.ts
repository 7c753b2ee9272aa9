// The main application's texts in Chinese and English.

import { createContext, useContext } from "react";
import type { Language } from "./shell/settings";

const zh = {
  loading: "正在加载…",
  signIn: "登录",
  signInTitle: "登录账号",
  username: "用户名",
  password: "密码",
  signingIn: "正在登录…",
  signOut: "退出登录",
  signInFailed: "登录失败：",
  projects: "项目",
  newProject: "新建项目",
  importProjects: "导入项目",
  projectName: "项目名称",
  untitledProject: "未命名项目",
  rootFolder: "项目文件夹",
  chooseFolder: "选择文件夹…",
  noFolder: "仅保存在数据库",
  create: "创建",
  cancel: "取消",
  save: "保存",
  open: "打开",
  close: "关闭项目",
  rename: "重命名",
  category: "分类",
  delete: "删除",
  deleting: "正在删除…",
  confirmDelete: "确定删除项目",
  noProjects: "还没有项目",
  noProjectOpen: "打开或新建一个项目开始创作",
  nodes: "个节点",
  addNode: "添加节点",
  imported: "已导入项目：",
  failed: "操作失败：",
  ok: "知道了",
  minimize: "最小化",
  maximize: "最大化",
  restore: "还原",
  closeWindow: "关闭",
  language: "EN",
  directors: "导演台",
  updateAvailable: "发现新版本",
  balance: "余额",
  voiceStudio: "配音台",
  aiDirector: "AI 导演台",
  masterDesk: "总导演台",
};

export type TextKey = keyof typeof zh;

const en: Record<TextKey, string> = {
  loading: "Loading…",
  signIn: "Sign in",
  signInTitle: "Sign in",
  username: "User name",
  password: "Password",
  signingIn: "Signing in…",
  signOut: "Sign out",
  signInFailed: "Sign-in failed: ",
  projects: "Projects",
  newProject: "New project",
  importProjects: "Import projects",
  projectName: "Project name",
  untitledProject: "Untitled project",
  rootFolder: "Project folder",
  chooseFolder: "Choose folder…",
  noFolder: "Database only",
  create: "Create",
  cancel: "Cancel",
  save: "Save",
  open: "Open",
  close: "Close project",
  rename: "Rename",
  category: "Category",
  delete: "Delete",
  deleting: "Deleting…",
  confirmDelete: "Delete the project",
  noProjects: "No projects yet",
  noProjectOpen: "Open or create a project to start",
  nodes: "nodes",
  addNode: "Add node",
  imported: "Imported projects: ",
  failed: "Failed: ",
  ok: "OK",
  minimize: "Minimize",
  maximize: "Maximize",
  restore: "Restore",
  closeWindow: "Close",
  language: "中文",
  directors: "Director desks",
  updateAvailable: "Update available",
  balance: "Balance",
  voiceStudio: "Voice studio",
  aiDirector: "AI director desk",
  masterDesk: "Master Director Desk",
};

export const texts: Record<Language, Record<TextKey, string>> = { zh, en };

export const LanguageContext = createContext<Language>("zh");

export function useText(): (key: TextKey) => string {
  const language = useContext(LanguageContext);
  return (key) => texts[language][key];
}
