// What an MP4 file says of its video track, read from the file's own boxes (not from the page that made
// it): the picture's size, how many frames it holds and how long they last. Enough of ISO BMFF for the
// desks' takes: the movie box with its tracks, or movie fragments after it.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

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

/**
 * The H.264 profile and level the video track declares (its avcC box, in the first sample entry), and the
 * highest bitrate that level allows that profile (ITU-T H.264 table A-1; High profile 1.25 times as much).
 */
function avcFacts(bytes, video) {
  const [stsd] = findAll(bytes, "stsd", video.body, video.end);
  if (!stsd) return {};
  const entry = stsd.body + 8;
  if (bytes.toString("latin1", entry + 4, entry + 8) !== "avc1") return {};
  // A visual sample entry: its 8-byte header and 78 bytes of fields, then its boxes.
  const [avcC] = [...boxes(bytes, entry + 8 + 78, entry + bytes.readUInt32BE(entry))].filter((box) => box.type === "avcC");
  if (!avcC) return {};
  const profile = bytes[avcC.body + 1];
  const level = bytes[avcC.body + 3] / 10;
  const baseline = { 3: 10e6, 3.1: 14e6, 3.2: 20e6, 4: 20e6, 4.1: 50e6, 4.2: 50e6, 5: 135e6, 5.1: 240e6 }[level];
  return { profile, level, levelBitrate: baseline && (profile === 100 ? baseline * 1.25 : baseline) };
}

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
  const lengths = new Set();
  for (const stts of findAll(bytes, "stts", video.body, video.end)) {
    const count = bytes.readUInt32BE(stts.body + 4);
    for (let i = 0; i < count; i++) {
      const samples = bytes.readUInt32BE(stts.body + 8 + i * 8);
      const delta = bytes.readUInt32BE(stts.body + 12 + i * 8);
      frames += samples;
      ticks += samples * delta;
      lengths.add(delta);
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
    ...avcFacts(bytes, video),
    bitrate: seconds > 0 ? (bytes.length * 8) / seconds : 0,
    frameLengths: [...lengths].map((delta) => delta / timescale),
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

/** Bits a second the take at `path` holds, at most `bound` and within what its H.264 level allows. */
export function assertBitrate(path, bound) {
  const facts = mp4Facts(path);
  const shown = `${path}: ${JSON.stringify(facts)}`;
  assert.ok(facts.bitrate > 0 && facts.bitrate <= bound, `bitrate above ${bound}, ${shown}`);
  if (facts.levelBitrate) assert.ok(facts.bitrate <= facts.levelBitrate, `bitrate above level ${facts.level}, ${shown}`);
  return facts;
}

/**
 * A live take from `path`, started between `started` (ms, the test's own clock) and `startedBy`, and
 * stopped between `stopped` and `stoppedBy`: it lasts as long as the time recorded within one frame's
 * time, and each of its frames lasts a whole number of frames at `fps` (frames shown for longer where the
 * machine drew slower than the frame rate).
 */
export function assertLiveTake(path, { started, startedBy, stopped, stoppedBy, fps = 30, width = 1280, height = 720 }) {
  const facts = mp4Facts(path);
  const shown = `${path}: ${JSON.stringify(facts)}`;
  assert.deepEqual([facts.width, facts.height], [width, height], `size, ${shown}`);
  assert.ok(facts.frames > 0, `frames, ${shown}`);
  const shortest = (stopped - startedBy) / 1000 - 1 / fps;
  const longest = (stoppedBy - started) / 1000 + 1 / fps;
  assert.ok(facts.seconds >= shortest - 1e-6 && facts.seconds <= longest + 1e-6, `duration not within ${shortest}…${longest} s, ${shown}`);
  for (const length of facts.frameLengths) assert.ok(Math.abs(length * fps - Math.round(length * fps)) < 1e-6 && length > 0, `frame length ${length}, ${shown}`);
  assert.ok(facts.frames <= Math.round(facts.seconds * fps), `more frames than the frame rate holds, ${shown}`);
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

/** How small the frames are compared: enough to see a figure move, cheap to decode into. */
const THUMB = { width: 64, height: 36 };

/**
 * The share of the picture (0 … 1) that changes between the video's first and last frames, each decoded by
 * GStreamer and shrunk to 64 × 36 grey levels: a pixel counts when it changes by more than 24 of 255.
 */
export function firstToLastChange(path) {
  const folder = mkdtempSync(join(tmpdir(), "tarnis-frames-"));
  try {
    const caps = `video/x-raw,format=GRAY8,width=${THUMB.width},height=${THUMB.height}`;
    const run = spawnSync(
      "gst-launch-1.0",
      ["-q", "filesrc", `location=${path}`, "!", "qtdemux", "!", "decodebin", "!", "videoconvert", "!", "videoscale", "!", caps, "!", "multifilesink", `location=${join(folder, "%05d.gray")}`],
      { encoding: "utf8", timeout: 120_000 },
    );
    assert.equal(run.status, 0, `${path} does not decode: ${run.stderr || run.stdout || run.error}`);
    const frames = readdirSync(folder).sort();
    assert.ok(frames.length >= 2, `${path} decodes to ${frames.length} frame(s)`);
    const [first, last] = [frames[0], frames.at(-1)].map((name) => readFileSync(join(folder, name)));
    let changed = 0;
    for (let i = 0; i < first.length; i++) if (Math.abs(first[i] - last[i]) > 24) changed += 1;
    return changed / first.length;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
