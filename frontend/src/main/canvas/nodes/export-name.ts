// What an exported file is called: after the export node (its title, a desk recording's scene), else
// after the node it takes its picture or video from (that node's file name, title or prompt), else after
// the source's own file name, unless that is only a stored file's content hash or id; else a default.

import type { NodeData } from "./NodeFrame";

// Characters no file name may hold on the systems users save to.
const FORBIDDEN = /[\\/:*?"<>|\u0000-\u001f\u007f]/g;
// "9f86d081…" (a content hash) or "1b4e28ba-2fa1-11d2-883f-0016d3cca427" (an id): nothing a person named.
const MACHINE_STEM = /^([0-9a-f]{32,}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/i;
const MAX_STEM = 60;

const text = (value: unknown) => (typeof value === "string" ? value : "");
const withoutExtension = (name: string) => name.replace(/\.[a-z0-9]{2,5}$/i, "");

/** A name made safe as a file name without its extension; empty when nothing of it is left. */
export function fileStem(name: string): string {
  const firstLine = name.split("\n").find((line) => line.trim() !== "") ?? "";
  const safe = firstLine.replace(FORBIDDEN, " ").replace(/\s+/g, " ").trim();
  return [...safe].slice(0, MAX_STEM).join("").trim().replace(/^\.+|\.+$/g, "");
}

/** The last component of a source's path or address, without its query; empty for a data URL. */
function sourceFileName(source: string): string {
  if (/^data:/i.test(source)) return "";
  const last = source.split(/[?#]/)[0].split(/[\\/]/).pop() ?? "";
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

/** The stem an export of `source` is saved under; `own` is the export node's data, `from` the data of the node it takes the source from. */
export function exportStem(own: NodeData, from: NodeData | null, source: string, fallback: string): string {
  const scene = [own.desk6SceneName, own.desk6CameraName].map(text).filter((part) => part.trim() !== "").join(" ");
  const fromSource = withoutExtension(sourceFileName(source));
  const candidates = [
    text(own.title),
    withoutExtension(text(own.fileName)),
    scene,
    text(from?.title),
    withoutExtension(text(from?.fileName)),
    text(from?.name),
    text(from?.prompt),
    MACHINE_STEM.test(fromSource) ? "" : fromSource,
  ];
  for (const candidate of candidates) {
    const stem = fileStem(candidate);
    if (stem !== "") return stem;
  }
  return fallback;
}

/** The extension of the source's file name (".png"), else `fallback`. */
export function sourceExtension(source: string, fallback: string): string {
  const found = /\.([a-z0-9]{2,5})$/i.exec(sourceFileName(source));
  return found ? `.${found[1].toLowerCase()}` : fallback;
}
