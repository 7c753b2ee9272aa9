// What an MP4 file says of its video track, read from the file's own boxes (not from the page that made
// it): the picture's size, how many frames it holds and how long they last. Enough of ISO BMFF for the
// desks' takes: the movie box with its tracks, or movie fragments after it.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";

const CONTAINERS = new Set(["moov", "trak", "mdia", "minf", "stbl", "moof", "traf", "mvex"]);

function* boxes(bytes, start = 0, end = bytes.length) {
  for (let at = start; at + 8 <= end; ) {
    let size = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    let header = 8;
    if (size === 1) {
      size = Number(bytes.readBigUInt64BE(at + 8));
      header = 16;
    } else if (size === 0) size = end - at;
    if (size < header || at + size > end) throw new Error(`box ${type} at ${at} runs past the file (${size} bytes)`);
    yield { type, body: at + header, end: at + size };
    at += size;
  }
}

/** Every box of `type` anywhere under the containers this reader walks into. */
function findAll(bytes, type, start = 0, end = bytes.length, found = []) {
  for (const box of boxes(bytes, start, end)) {
    if (box.type === type) found.push(box);
    if (CONTAINERS.has(box.type)) findAll(bytes, type, box.body, box.end, found);
  }
  return found;
}

const version = (bytes, box) => bytes[box.body];

/** The video track's facts: `width`, `height`, `frames`, `seconds` and `fps`; `frames` is 0 for a file without samples. */
export function mp4Facts(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.toString("latin1", 4, 8), "ftyp", `${path} does not start with an ftyp box`);
  const [moov] = findAll(bytes, "moov");
  assert.ok(moov, `${path} has no moov box (${bytes.length} bytes)`);
  const video = findAll(bytes, "trak", moov.body, moov.end).find((trak) =>
    findAll(bytes, "hdlr", trak.body, trak.end).some((hdlr) => bytes.toString("latin1", hdlr.body + 8, hdlr.body + 12) === "vide"),
  );
  assert.ok(video, `${path} has no video track`);
  const [tkhd] = findAll(bytes, "tkhd", video.body, video.end);
  const tkhdFixed = tkhd.end - 8; // width and height, 16.16 fixed point, end the box
  const [mdhd] = findAll(bytes, "mdhd", video.body, video.end);
  const timescale = version(bytes, mdhd) === 1 ? bytes.readUInt32BE(mdhd.body + 20) : bytes.readUInt32BE(mdhd.body + 12);

  // Samples in the movie box: the time-to-sample table gives each one's duration.
  let frames = 0;
  let ticks = 0;
  for (const stts of findAll(bytes, "stts", video.body, video.end)) {
    const count = bytes.readUInt32BE(stts.body + 4);
    for (let i = 0; i < count; i++) {
      const samples = bytes.readUInt32BE(stts.body + 8 + i * 8);
      frames += samples;
      ticks += samples * bytes.readUInt32BE(stts.body + 12 + i * 8);
    }
  }
  // Samples in fragments (a recorder writing as it goes): each run says its count and, per sample or by
  // default, their durations.
  const [trex] = findAll(bytes, "trex", moov.body, moov.end);
  for (const traf of findAll(bytes, "traf")) {
    const [tfhd] = findAll(bytes, "tfhd", traf.body, traf.end);
    const tfhdFlags = bytes.readUInt32BE(tfhd.body) & 0xffffff;
    let field = tfhd.body + 8 + (tfhdFlags & 0x1 ? 8 : 0) + (tfhdFlags & 0x2 ? 4 : 0);
    const defaultDuration = tfhdFlags & 0x8 ? bytes.readUInt32BE(field) : trex ? bytes.readUInt32BE(trex.body + 12) : 0;
    for (const trun of findAll(bytes, "trun", traf.body, traf.end)) {
      const flags = bytes.readUInt32BE(trun.body) & 0xffffff;
      const count = bytes.readUInt32BE(trun.body + 4);
      field = trun.body + 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
      const perSample = [0x100, 0x200, 0x400, 0x800].filter((bit) => flags & bit).length * 4;
      for (let i = 0; i < count; i++) ticks += flags & 0x100 ? bytes.readUInt32BE(field + i * perSample) : defaultDuration;
      frames += count;
    }
  }
  const seconds = timescale > 0 ? ticks / timescale : 0;
  return {
    width: bytes.readUInt32BE(tkhdFixed) >>> 16,
    height: bytes.readUInt32BE(tkhdFixed + 4) >>> 16,
    frames,
    seconds,
    fps: seconds > 0 ? frames / seconds : 0,
    bytes: bytes.length,
  };
}

/**
 * The take at `path` is `seconds` long (within one frame) at `fps`, every frame there, `width` × `height`.
 * Without `seconds`, a take of any length (a live one) that still holds together.
 */
export function assertTake(path, { seconds, fps = 30, width = 1280, height = 720, leastSeconds = 0 }) {
  const facts = mp4Facts(path);
  const shown = `${path}: ${JSON.stringify(facts)}`;
  assert.deepEqual([facts.width, facts.height], [width, height], `size, ${shown}`);
  assert.ok(facts.frames > 0, `frames, ${shown}`);
  assert.ok(Math.abs(facts.fps - fps) < 0.01, `frame rate, ${shown}`);
  if (seconds !== undefined) {
    assert.ok(Math.abs(facts.seconds - seconds) <= 1 / fps + 1e-6, `duration, ${shown}`);
    assert.ok(Math.abs(facts.frames - seconds * fps) <= 1, `frame count, ${shown}`);
  }
  assert.ok(facts.seconds >= leastSeconds, `at least ${leastSeconds} s, ${shown}`);
  return facts;
}

/** The file plays: GStreamer demuxes and decodes every frame of it, to the end, without an error. */
export function assertPlays(path) {
  const run = spawnSync("gst-launch-1.0", ["-q", "filesrc", `location=${path}`, "!", "qtdemux", "!", "decodebin", "!", "fakesink", "sync=false"], {
    encoding: "utf8",
    timeout: 120_000,
  });
  assert.equal(run.status, 0, `${path} does not play: ${run.stderr || run.stdout || run.error}`);
}
