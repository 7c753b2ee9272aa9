// What a node stores as an image, video or audio source, turned into an address the page can show.
// Sources stay as the back end gave them (file paths, "file://" URLs, asset references, remote addresses,
// data URLs) so a project keeps working wherever the page runs; only what is drawn goes through the
// framework's file-source conversion.

import { windowsFormSlashed } from "../../../api/local-path";

export type MediaKind = "image" | "video" | "audio";

export interface MediaDeps {
  /** The framework's local-file address for a path, by what shows it. */
  convertFileSrc(path: string, kind: MediaKind): string;
  /** The "file://" URL of a stored asset file ("asset:project/file"). */
  assetFileUrl(kind: MediaKind, ref: string): Promise<string>;
}

export const isAssetRef = (source: string) => source.startsWith("asset:");

const PASS_THROUGH = /^(data:|blob:|https?:\/\/)/i;
// "/home/…" and "C:/…" or "C:\…"
const LOCAL_PATH = /^(\/|[a-zA-Z]:[\\/])/;

/** A local path without its "file://" prefix, with forward slashes where it came in Windows form. */
export function localPathOf(source: string): string | null {
  let path = source;
  if (/^file:\/\//i.test(path)) {
    path = decodeURI(path.replace(/^file:\/\//i, ""));
    // "file:///C:/x" names "C:/x".
    if (/^\/[a-zA-Z]:[\\/]/.test(path)) path = path.slice(1);
  }
  path = windowsFormSlashed(path);
  return LOCAL_PATH.test(path) ? path : null;
}

/**
 * The address to draw `source` from when finding it needs no call (everything but a stored asset file),
 * null when it names nothing the page can show; undefined for an asset reference.
 */
export function immediateDisplayUrl(source: string | null | undefined, kind: MediaKind, deps: Pick<MediaDeps, "convertFileSrc">): string | null | undefined {
  const text = (source ?? "").trim();
  if (text === "") return null;
  if (PASS_THROUGH.test(text)) return text;
  if (isAssetRef(text)) return undefined;
  const path = localPathOf(text);
  return path === null ? null : deps.convertFileSrc(path, kind);
}

/** The address to draw `source` from, or null when it names nothing the page can show. */
export async function displayUrl(source: string | null | undefined, kind: MediaKind, deps: MediaDeps): Promise<string | null> {
  const immediate = immediateDisplayUrl(source, kind, deps);
  if (immediate !== undefined) return immediate;
  const fileUrl = await deps.assetFileUrl(kind, (source ?? "").trim());
  const path = localPathOf(fileUrl);
  return path === null ? null : deps.convertFileSrc(path, kind);
}

/**
 * Why a picture drawn from `url` did not show: "gone" when its address answers that nothing is there (a
 * file moved or deleted), else "unreadable" (there, but not a picture the page can draw, or not reached).
 * Asks for one byte only.
 */
export async function whyNotShown(url: string, fetchOne: (url: string, init: RequestInit) => Promise<Response>): Promise<"gone" | "unreadable"> {
  try {
    const reply = await fetchOne(url, { headers: { Range: "bytes=0-0" } });
    return reply.status === 404 ? "gone" : "unreadable";
  } catch {
    return "unreadable";
  }
}
