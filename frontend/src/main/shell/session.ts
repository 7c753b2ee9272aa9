// The application's start: the project list, then the session, decide between "login" and "ready".

import { errorText } from "../../api/page-api";
import { listProjectSummaries } from "../../api/project-store";
import { getSessionInfo, login, logout } from "../../api/relay";
import { getPromptTemplates } from "../../api/relay-ai";
import { templateList, type PromptTemplateView } from "../account/relay-replies";
import { sortNewestFirst, type ProjectSummary } from "../projects/records";

export type AppState = "loading" | "login" | "ready";

export interface Session {
  user_id: string;
  session_id: string;
}

type Warn = (message: string, detail: string) => void;

/** The project list, newest first; one that cannot be read is empty, with the failure kept to be said. */
export async function loadProjectList(warn: Warn): Promise<{ list: ProjectSummary[]; failure: string | null }> {
  try {
    const list = await listProjectSummaries();
    return { list: Array.isArray(list) ? sortNewestFirst(list) : [], failure: null };
  } catch (error) {
    warn("failed to list projects", errorText(error));
    return { list: [], failure: errorText(error) };
  }
}

/** The stored relay session, or null when there is none or it cannot be read (both mean "login"). */
export async function checkSession(): Promise<Session | null> {
  try {
    const info = await getSessionInfo();
    if (info && typeof info.user_id === "string" && typeof info.session_id === "string") {
      return { user_id: info.user_id, session_id: info.session_id };
    }
    return null;
  } catch {
    return null;
  }
}

export async function signIn(username: string, password: string): Promise<Session> {
  const reply = await login(username, password);
  return { user_id: reply.user_id, session_id: reply.session_id };
}

/** Always ends signed out, whatever the command answers. */
export async function signOut(): Promise<void> {
  try {
    await logout();
  } catch {
    // signed out on this side regardless
  }
}

/** The system prompt templates of the signed-in user; none when they cannot be read. */
export async function loadPromptTemplates(warn: Warn): Promise<PromptTemplateView[]> {
  try {
    return templateList(await getPromptTemplates());
  } catch (error) {
    warn("failed to load the prompt templates", errorText(error));
    return [];
  }
}
