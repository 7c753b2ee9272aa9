#!/usr/bin/env node
// Video in the real window from a large local file, two ways: from the program's media server (loopback
// HTTP with ranges, what the pages use) and from a blob: address of the file's bytes fetched whole first.
// A fresh program for each way, under a virtual display of its own, whose player has first played a small
// clip (GStreamer's first start, its plug-in registry and decoders, is not what is timed): the time from
// setting the video's address to its first frame, the time of a seek to its end, and the peak memory
// (resident set) of the web process and the network process meanwhile, beside theirs before the video.
// Prints one JSON line.
// Usage: node bench/media-window.mjs BUILD_DIR [--size-mb N] [--video FILE]   (BUILD_DIR holds tarnis-vastrel
//        and fake-relay; needs Xvfb, and gst-launch-1.0 to make the H.264 MP4 in the run's folder unless
//        --video names one made before)

import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { e2e, frontend, makeNoiseVideo, option } from "./e2e-run.mjs";

const { buildDir, eventually, freshFolders, signIn, startFakeRelay } = e2e;
const { PageDriver, agentPathIn, haveDisplayServer, startDisplay, startWindowProgram } = await import(join(frontend, "e2e/road/window.mjs"));
const inPage = await import("./media/in-page.mjs");

const SIZE_MB = Number(option("--size-mb") ?? 500);
const GIVEN_VIDEO = option("--video");

// Resident memory (MB) of the program's WebKit processes, by name, from /proc: every process of its group.
function webkitMemory(group) {
  const out = {};
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]) !== group) continue;
      const name = readFileSync(`/proc/${entry}/comm`, "utf8").trim();
      const kind = name.startsWith("WebKitWebProces") ? "web" : name.startsWith("WebKitNetworkP") ? "network" : null;
      if (!kind) continue;
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${entry}/status`, "utf8"))?.[1] ?? 0) / 1024;
      out[kind] = (out[kind] ?? 0) + rss;
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// Samples the memory every 100 ms while `body` runs; resolves with its value and the peaks.
async function withPeaks(group, body) {
  const peaks = {};
  const sample = () => {
    for (const [kind, mb] of Object.entries(webkitMemory(group))) peaks[kind] = Math.max(peaks[kind] ?? 0, mb);
  };
  const timer = setInterval(sample, 100);
  try {
    const value = await body();
    sample();
    return { value, peaks };
  } finally {
    clearInterval(timer);
  }
}

const round = (value) => (typeof value === "number" ? Math.round(value) : value);
const rounded = (object) => Object.fromEntries(Object.entries(object).map(([key, value]) => [key, round(value)]));

async function oneWay(mode, video, warmUp, folders, relay, display) {
  const driver = await PageDriver.start();
  const window = startWindowProgram(join(buildDir, "tarnis-vastrel"), {
    env: { ...folders.env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") },
    display: display.display,
    driver,
    relayUrl: relay.url,
    agentPath: agentPathIn(folders.root),
    extraSteps: inPage,
  });
  try {
    await eventually(() => driver.seen.has("main"), 180_000, "the driver in the main window");
    await signIn(driver.steps("main"));
    const run = (op, ...args) => driver.run("main", op, args);
    await run("startVideo", "server", warmUp, { timeout: 600_000 });
    await run("dropVideo");
    const before = webkitMemory(window.child.pid);
    const started = await withPeaks(window.child.pid, () => run("startVideo", mode, video, { timeout: 600_000 }));
    const seeked = await withPeaks(window.child.pid, () => run("seekToEnd", { timeout: 600_000 }));
    return {
      ...rounded(started.value),
      ...rounded(seeked.value),
      memoryBeforeMb: rounded(before),
      memoryToFirstFrameMb: rounded(started.peaks),
      memoryThroughSeekMb: rounded(seeked.peaks),
    };
  } catch (error) {
    return { error: `${error.message}\n${window.log.slice(-3000)}` };
  } finally {
    window.kill();
    await driver.close();
  }
}

const results = {};
if (!haveDisplayServer()) {
  console.log(JSON.stringify({ ...results, error: "needs Xvfb, ImageMagick's import and xwininfo" }));
  process.exit(1);
}
const folders = freshFolders();
const video = GIVEN_VIDEO ?? join(folders.env.HOME, "large.mp4");
results.bytes = GIVEN_VIDEO ? statSync(video).size : makeNoiseVideo(video, SIZE_MB);
const warmUp = join(folders.root, "warm-up.mp4");
makeNoiseVideo(warmUp, 1);
const relay = await startFakeRelay(folders.env);
const display = await startDisplay();
try {
  results.server = await oneWay("server", video, warmUp, folders, relay, display);
  results.blob = await oneWay("blob", video, warmUp, folders, relay, display);
} finally {
  await display.stop();
  relay.stop();
}
console.log(JSON.stringify(results));
process.exit(results.server.error || results.blob.error ? 1 : 0);
