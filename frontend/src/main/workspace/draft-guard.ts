// An AI draft never takes the place of a document's text unnoticed: it goes straight into a document only
// when that loses nothing, otherwise the user is asked first; and a draft that replaced a text keeps the
// text the user last had in front of them (the editor's, saved or not) beside the document, from where it
// can be brought back.

import type { WorkspaceFiles } from "./folders";

/** A hidden file beside the document, named after it: "dir/.outline.md.{tag}". */
export function besidePath(path: string, tag: string): string {
  const slash = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return `${path.slice(0, slash + 1)}.${path.slice(slash + 1)}.${tag}`;
}

/** Where the text a draft replaced is kept: a hidden file beside the document. */
export const previousPath = (path: string) => besidePath(path, "previous");

/**
 * Whether a draft must wait for the user: when the document holds text, or the editor shows unsaved text
 * of it (`editor` null when the document is not the one shown).
 */
export function draftNeedsAsking(saved: string, editor: string | null): boolean {
  return saved.trim() !== "" || (editor !== null && editor.trim() !== "" && editor !== saved);
}

const readOr = async (fs: WorkspaceFiles, path: string) => ((await fs.exists(path)) ? fs.readTextFile(path) : "");

/** The text the user has of a document: what the editor shows (`shown`), or the saved text where it shows none. */
const textInHand = async (fs: WorkspaceFiles, path: string, shown: string | null) =>
  shown !== null && shown.trim() !== "" ? shown : readOr(fs, path);

/**
 * Writes `text` into the document, first keeping beside it the text it takes the place of: `shown`, what
 * the editor showed of the document before the draft (saved or not), or the saved text where the editor
 * showed none (an emptied editor takes no saved text with it).
 */
export async function replaceKeepingPrevious(fs: WorkspaceFiles, path: string, text: string, shown: string | null = null): Promise<void> {
  const kept = await textInHand(fs, path, shown);
  if (kept.trim() !== "" && kept !== text) await fs.writeTextFile(previousPath(path), kept);
  await fs.writeTextFile(path, text);
}

/** Whether the document has a kept text to bring back. */
export const hasPrevious = (fs: WorkspaceFiles, path: string) => fs.exists(previousPath(path));

/**
 * Brings the kept text back into the document and keeps the text it replaces in its place, so a restore
 * can itself be undone: `shown`, what the editor shows of the document (saved or not), or the saved text
 * where the editor shows none. The restored text, or null when nothing was kept.
 */
export async function restorePrevious(fs: WorkspaceFiles, path: string, shown: string | null = null): Promise<string | null> {
  const kept = previousPath(path);
  if (!(await fs.exists(kept))) return null;
  const previous = await fs.readTextFile(kept);
  const current = await textInHand(fs, path, shown);
  await fs.writeTextFile(kept, current);
  await fs.writeTextFile(path, previous);
  return previous;
}
