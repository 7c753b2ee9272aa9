// The open-folder action of the main application: a file is shown selected in its folder; where there is no
// local file, or showing it fails (the file is gone, the file manager cannot select it), the folder itself
// is opened. A folder that cannot be opened is the action's failure, in the opener's own words.

import { windowsFormSlashed } from "../../api/local-path";
import { errorText, hasNativeDialogs, opener } from "../../api/page-api";
import { localPathOf } from "../canvas/nodes/media-url";

export interface FolderOpener {
  revealItemInDir(paths: string[]): Promise<void>;
  openPath(path: string): Promise<void>;
}

export interface FolderWords {
  /** Browser mode: no window of the program, and no file manager, shows anything. */
  noFolderWindow: string;
  /** Neither a local file nor a folder to open. */
  noFolder: string;
}

/** The folder a local path lies in ("C:/a.mp4" lies in "C:/", "/a.mp4" in "/"). */
export function parentFolder(path: string): string | null {
  const cut = windowsFormSlashed(path).replace(/\/+$/, "");
  const at = cut.lastIndexOf("/");
  if (at < 0) return null;
  const parent = cut.slice(0, at);
  return parent === "" || /^[a-zA-Z]:$/.test(parent) ? `${parent}/` : parent;
}

/**
 * Shows `file` (any stored source; only a local file counts) in its folder; opens the file's folder when
 * showing it fails, and `folder` when there is no local file.
 */
export async function showInFolder(
  target: { file?: string | null; folder?: string | null },
  words: FolderWords,
  open: FolderOpener = opener,
  canOpen: () => boolean = hasNativeDialogs,
): Promise<void> {
  if (!canOpen()) throw new Error(words.noFolderWindow);
  const file = target.file ? localPathOf(target.file) : null;
  if (file) {
    try {
      await open.revealItemInDir([file]);
      return;
    } catch (error) {
      console.warn(`cannot show ${file} in its folder, opening the folder instead:`, errorText(error));
    }
  }
  const folder = file ? parentFolder(file) : target.folder ? localPathOf(target.folder) : null;
  if (!folder) throw new Error(words.noFolder);
  await open.openPath(folder);
}
