// How the typed command modules reach the back end, and what they do outside the desktop container (a
// plain browser or a unit test without the framework): project commands warn and answer an empty value
// without invoking, so the page still renders; every other command refuses.

import { errorText, hasGlobalApi, invoke, invokeWithTexts, type LongText } from "./page-api";

export type Args = Record<string, unknown>;

export const OUTSIDE_CONTAINER = "not running in the desktop container";

/** A project-store command; outside the container it warns, naming the command, and answers `outside`. */
export async function projectCall<T>(cmd: string, args: Args, outside: T): Promise<T> {
  if (!hasGlobalApi()) {
    console.warn(`${cmd} skipped: ${OUTSIDE_CONTAINER}`);
    return outside;
  }
  return invoke<T>(cmd, args);
}

/** Any other command: refused outside the container with a message that says why. */
export async function call<T>(cmd: string, args: Args = {}): Promise<T> {
  if (!hasGlobalApi()) throw new Error(`${cmd}: ${OUTSIDE_CONTAINER}`);
  return invoke<T>(cmd, args);
}

/** As `call`, with long text members sent a piece at a time (see invokeWithTexts). */
export async function callWithTexts<T>(cmd: string, args: Args, texts: Record<string, LongText>): Promise<T> {
  if (!hasGlobalApi()) throw new Error(`${cmd}: ${OUTSIDE_CONTAINER}`);
  return invokeWithTexts<T>(cmd, args, texts);
}

/** A model list: one that cannot be read is an empty one, so choosers still render. */
export async function modelList(cmd: string): Promise<string[]> {
  if (!hasGlobalApi()) return [];
  try {
    const models = await call<unknown>(cmd);
    return Array.isArray(models) ? models.filter((m): m is string => typeof m === "string") : [];
  } catch (error) {
    console.warn(`${cmd} failed:`, errorText(error));
    return [];
  }
}
