// The whole storyboard as one ZIP file: each frame's picture as a PNG, numbered in storyboard order and
// named by its title, and the frames themselves as JSON (what the tool reads back).

import { strToU8, zipSync, type Zippable } from "fflate";
import { base64OfBytes } from "../base64";
import { fileStem } from "../file-names";
import { DEFAULT_FRAME_TITLE, type StoryFrame } from "./frames";

export const ZIP_JSON_NAME = "storyboard.json";
export const ZIP_NAME = "storyboard.zip";

/** A frame's picture in the ZIP: its place in the storyboard (so names never clash and keep the order), then its title. */
export function zipPictureName(index: number, title: string, count: number): string {
  const digits = Math.max(2, String(count).length);
  return `${String(index + 1).padStart(digits, "0")}-${fileStem(title, DEFAULT_FRAME_TITLE)}.png`;
}

/**
 * The ZIP's bytes: `png` gives each frame's picture; PNGs are stored as they are (they are compressed
 * already), the JSON is deflated.
 */
export async function storyboardZip(frames: readonly StoryFrame[], png: (frame: StoryFrame) => Promise<Uint8Array>): Promise<Uint8Array> {
  const files: Zippable = {};
  for (const [i, frame] of frames.entries()) files[zipPictureName(i, frame.title, frames.length)] = [await png(frame), { level: 0 }];
  files[ZIP_JSON_NAME] = [strToU8(JSON.stringify(frames, null, 2)), { level: 6 }];
  return zipSync(files);
}

/** The ZIP as the address the download road takes: its own type, so it is saved as a .zip. */
export const zipDataUrl = (bytes: Uint8Array) => `data:application/zip;base64,${base64OfBytes(bytes)}`;

/** A PNG data URL's bytes. */
export function pngBytes(dataUrl: string): Uint8Array {
  const binary = atob(dataUrl.slice(dataUrl.indexOf(",") + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
