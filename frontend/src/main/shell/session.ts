// The application's start: the project list, then the session, decide between "login" and "ready".

import { sortNewestFirst, type ProjectSummary } from "../projects/records";

export type AppState = "loading" | "login" | "ready";

export interface Session {
  user_id: string;
  session_id: string;
}

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export async function loadProjectList(invoke: Invoke, warn: (m: string, e: unknown) => void): Promise<ProjectSummary[]> {
  try {
    const list = await invoke<ProjectSummary[]>("list_project_summaries");
    return Array.isArray(list) ? sortNewestFirst(list) : [];
  } catch (error) {
    warn("failed to list projects", error);
    return [];
  }
}

/** The stored relay session, or null when there is none or it cannot be read (both mean "login"). */
export async function checkSession(invoke: Invoke): Promise<Session | null> {
  try {
    const info = await invoke<Session | null>("get_session_info");
    if (info && typeof info.user_id === "string" && typeof info.session_id === "string") {
      return { user_id: info.user_id, session_id: info.session_id };
    }
    return null;
  } catch {
    return null;
  }
}

export async function signIn(invoke: Invoke, username: string, password: string): Promise<Session> {
  const reply = await invoke<Session>("login", { username, password });
  return { user_id: reply.user_id, session_id: reply.session_id };
}

/** Always ends signed out, whatever the command answers. */
export async function signOut(invoke: Invoke): Promise<void> {
  try {
    await invoke("logout");
  } catch {
    // signed out on this side regardless
  }
}

/** The system prompt templates of the signed-in user; none when they cannot be read. */
export async function loadPromptTemplates(invoke: Invoke, warn: (m: string, e: unknown) => void): Promise<unknown[]> {
  try {
    const templates = await invoke<unknown>("get_prompt_templates");
    return Array.isArray(templates) ? templates : [];
  } catch (error) {
    warn("failed to load the prompt templates", error);
    return [];
  }
}
