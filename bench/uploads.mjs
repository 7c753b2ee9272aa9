#!/usr/bin/env node
// Uploading a large video through an upload node, the whole road from the chosen file to the stored asset:
// in the real window (tarnis-vastrel under a virtual display of its own) and in browser mode (headless
// Chromium against tarnis-headless --http-bridge 0). For each, the wall time from choosing the file to its
// library entry, and the peak resident memory of the program and of the page's process (the web process;
// Chromium's renderers) beside theirs just before. The page's copy of the chosen file is made before the
// real window's clock starts, as a dialog's file would already be there. Prints one JSON line.
// Usage: node bench/uploads.mjs BUILD_DIR [--size-mb N] [--video FILE] [--only window|browser]
//        (BUILD_DIR holds tarnis-vastrel, tarnis-headless and fake-relay with their own embedded pages;
//        needs Xvfb for the window, and gst-launch-1.0 to make the MP4 unless --video names one)

import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { e2e, frontend, makeNoiseVideo, option } from "./e2e-run.mjs";

const { STEP_MS, addNode, buildDir, createProject, eventually, freshFolders, openMainPage, playwrightSteps, signIn, startFakeRelay, Headless } = e2e;
const window = await import(join(frontend, "e2e/road/window.mjs"));
const inPage = await import("./uploads/in-page.mjs");

const SIZE_MB = Number(option("--size-mb") ?? 215);
const ONLY = option("--only");


const rssMb = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) / 1024;
  } catch {
    return 0;
  }
};

// Processes by kind: the program itself, and its page processes (WebKit's web process of its group, or
// Chromium's renderers whose command line names the profile), each kind's largest.
function memory(programPid, pageOf) {
  const out = { program: rssMb(programPid), page: 0 };
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (pageOf(entry)) out.page = Math.max(out.page, rssMb(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

async function measured(sample, body) {
  const before = sample();
  const peaks = { ...before };
  const timer = setInterval(() => {
    for (const [kind, mb] of Object.entries(sample())) peaks[kind] = Math.max(peaks[kind], mb);
  }, 50);
  const began = performance.now();
  try {
    await body();
    const seconds = (performance.now() - began) / 1000;
    return { seconds: Math.round(seconds * 10) / 10, beforeMb: rounded(before), peakMb: rounded(peaks) };
  } finally {
    clearInterval(timer);
  }
}
const rounded = (object) => Object.fromEntries(Object.entries(object).map(([key, value]) => [key, Math.round(value)]));

async function storedAsset(invoke, projectId, bytes) {
  let assets = [];
  await eventually(async () => (assets = await invoke("list_project_assets", { projectId })).length === 1, 30 * 60_000, "the uploaded video's entry");
  const ref = JSON.parse(assets[0].dataJson).fileRef;
  const path = (await invoke("get_video_file_url", { fileRef: ref })).replace(/^file:\/\//, "");
  if (statSync(path).size !== bytes) throw new Error(`${path} holds ${statSync(path).size} bytes of ${bytes}`);
}

async function inWindow(video, bytes, folders, relay) {
  if (!window.haveDisplayServer()) return { error: "needs Xvfb, ImageMagick's import and xwininfo" };
  const display = await window.startDisplay();
  const driver = await window.PageDriver.start();
  const program = window.startWindowProgram(join(buildDir, "tarnis-vastrel"), {
    env: folders.env,
    display: display.display,
    driver,
    relayUrl: relay.url,
    agentPath: window.agentPathIn(folders.root),
    extraSteps: inPage,
  });
  const group = program.child.pid;
  const webOf = (pid) =>
    Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[2]) === group &&
    readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
  try {
    const main = driver.steps("main");
    await eventually(() => driver.seen.has("main"), 180_000, "the driver in the main window");
    await signIn(main);
    const projectId = await createProject(main, "上传");
    await addNode(main, "uploadVideoNode");
    await driver.run("main", "prepareFile", [video, "large.mp4", "video/mp4"], { timeout: 600_000 });
    const invoke = (cmd, args) => main.invoke(cmd, args);
    return await measured(
      () => memory(group, webOf),
      async () => {
        await driver.run("main", "chooseFile", ["uploadVideoNode"]);
        await storedAsset(invoke, projectId, bytes);
      },
    );
  } catch (error) {
    return { error: `${error.message}\n${program.log.slice(-3000)}` };
  } finally {
    program.kill();
    await driver.close();
    await display.stop();
  }
}

async function inBrowser(video, bytes, folders, relay) {
  const headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
  const lines = [];
  const { context, page } = await openMainPage(headless, folders.profile, lines);
  const rendererOf = (pid) => {
    const command = readFileSync(`/proc/${pid}/cmdline`, "utf8");
    return command.includes("--type=renderer") && command.includes(folders.profile);
  };
  try {
    const steps = playwrightSteps(page);
    await signIn(steps);
    const projectId = await createProject(steps, "上传");
    await addNode(steps, "uploadVideoNode");
    const invoke = async (cmd, args) => {
      const reply = await headless.invoke(cmd, args);
      if (!reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply.error)}`);
      return reply.value;
    };
    let crashed = false;
    page.on("crash", () => (crashed = true));
    const result = await measured(
      () => memory(headless.child.pid, rendererOf),
      async () => {
        await page.locator('[data-node-type="uploadVideoNode"] input[type="file"]').last().setInputFiles(video);
        await Promise.race([
          storedAsset(invoke, projectId, bytes),
          eventually(() => crashed, 30 * 60_000, "").then(() => Promise.reject(new Error("the tab crashed (Target crashed)"))),
        ]);
      },
    );
    return result;
  } catch (error) {
    return { error: `${error.message}\n${lines.slice(-20).join("\n")}` };
  } finally {
    await context.close().catch(() => undefined);
    headless.stop?.();
    headless.child.kill("SIGKILL");
  }
}

const results = { build: buildDir };
const folders = freshFolders();
const video = option("--video") ?? join(folders.root, "large.mp4");
results.bytes = option("--video") ? statSync(video).size : makeNoiseVideo(video, SIZE_MB, { faststart: true });
const relay = await startFakeRelay(folders.env);
try {
  if (ONLY !== "browser") results.window = await inWindow(video, results.bytes, freshFolders(), relay);
  if (ONLY !== "window") results.browser = await inBrowser(video, results.bytes, freshFolders(), relay);
} finally {
  relay.stop();
}
console.log(JSON.stringify(results));
process.exit(results.window?.error || results.browser?.error ? 1 : 0);
