// The large project of the canvas benchmark: distinct pictures of one size, a canvas of image-bearing
// nodes of the common types in a grid, and an undo history of earlier states of that canvas just under
// the size the main application still restores.

import { deflateSync } from "node:zlib";
import { gridPosition } from "./grid.mjs";

export const IMAGE_WIDTH = 512;
export const IMAGE_HEIGHT = 341;
export const MAX_RESTORED_HISTORY_CHARS = 1_500_000;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/** A PNG picture of its own: a gradient turned by `seed`, with a few bands, so no two look alike. */
export function picture(seed, width = IMAGE_WIDTH, height = IMAGE_HEIGHT) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x += 1) {
      const at = row + 1 + x * 3;
      const band = ((x + seed * 13) >> 5) % 4 === 0 ? 60 : 0;
      rows[at] = (x * 200) / width + seed * 37;
      rows[at + 1] = (y * 200) / height + band;
      rows[at + 2] = ((seed * 53) & 0xff) ^ ((x + y) & 0x3f);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 6 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The common image-bearing node types: a picture chosen on an upload node and a generated one.
function canvasNode(i, image, prompt) {
  const type = i % 2 === 0 ? "uploadNode" : "imageNode";
  const data =
    type === "uploadNode"
      ? { imageUrl: image, previewImageUrl: image, aspectRatio: "512:341", fileName: `shot-${i}.png` }
      : { prompt, model: "", aspectRatio: "3:2", imageUrl: image, previewImageUrl: image };
  return { id: `node-${i}`, type, position: gridPosition(i), data };
}

/**
 * The project record: `images` (stored paths) on as many nodes, and a history of earlier canvases of at
 * most `historyChars` characters.
 */
export function largeProjectRecord(id, images, historyChars = MAX_RESTORED_HISTORY_CHARS) {
  const nodesOf = (step) =>
    images.map((image, i) => canvasNode(i, image, `镜头 ${i}：雨夜的街道，镜头缓缓推进${step ? `（第 ${step} 稿）` : ""}`));
  const nodes = nodesOf(0);
  // Earlier canvases, oldest first, while the whole history stays within the bound.
  const past = [];
  let length = JSON.stringify({ past: [], future: [], imagePool: [] }).length;
  for (let step = 1; ; step += 1) {
    const snapshot = { nodes: nodesOf(step), edges: [] };
    const added = JSON.stringify(snapshot).length + (past.length > 0 ? 1 : 0);
    if (length + added > historyChars) break;
    past.push(snapshot);
    length += added;
  }
  const historyJson = JSON.stringify({ past, future: [], imagePool: [] });
  const now = Date.now();
  return {
    id,
    name: "大型项目",
    createdAt: now,
    updatedAt: now,
    nodeCount: nodes.length,
    rootPath: null,
    category: null,
    scriptProjectName: null,
    scriptProjectDir: null,
    comicProjectName: null,
    comicProjectDir: null,
    nodesJson: JSON.stringify(nodes),
    edgesJson: "[]",
    viewportJson: JSON.stringify({ x: 0, y: 0, zoom: 0.5 }),
    historyJson,
  };
}

/**
 * Stores the large project through a running back end (`invoke(cmd, args)` resolving with {ok, value,
 * error}): its pictures, then its record. Answers the pictures' stored paths and the record.
 */
export async function storeLargeProject(invoke, id, nodes, historyChars) {
  const must = (reply, what) => {
    if (!reply.ok) throw new Error(`${what}: ${JSON.stringify(reply.error)}`);
    return reply.value;
  };
  const images = [];
  for (let i = 0; i < nodes; i += 1) {
    const bytes = [...picture(i)];
    images.push(must(await invoke("persist_image_binary", { bytes, extension: "png", projectRoot: null, projectId: id }), "store a picture"));
  }
  const record = largeProjectRecord(id, images, historyChars);
  must(await invoke("upsert_project_record", { record }), "save the project");
  return { images, record };
}

/**
 * When the back end's log (a trace line per invoke as it arrives, as "TIME TRACE ... invoke CMD from
 * window") first shows `cmd` at or after the wall-clock time `since` (ms); undefined when it never does.
 */
export function arrivalInLog(log, cmd, since) {
  const pattern = new RegExp(`^(\\S+Z) TRACE .*invoke ${cmd.replace(/[|]/g, "\\|")} from window`, "gm");
  return [...log.matchAll(pattern)].map((match) => Date.parse(match[1])).find((at) => at >= since);
}
