// File names the desks derive from what the user typed (frame titles, scene and camera names): safe on
// every file system the files may end up on.

/** Characters no common file system accepts in a name, and control characters. */
const UNSAFE = /[\\/:*?"<>|\u0000-\u001f\u007f]/g;
export const MAX_STEM_CHARACTERS = 60;

/**
 * The text with every unsafe character replaced by "_", cut to 60 characters (whole characters: a
 * character outside the basic plane is never split), or `fallback` when nothing is left.
 */
export function fileStem(text: string, fallback: string): string {
  const stem = Array.from(text.trim().replace(UNSAFE, "_")).slice(0, MAX_STEM_CHARACTERS).join("");
  return stem === "" ? fallback : stem;
}
