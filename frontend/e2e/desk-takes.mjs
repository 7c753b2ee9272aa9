// One take of known length from each desk that records, the same scenario in both engines (Chromium
// through browser mode, and the real WebKitGTK window): every file is read back from the project's folder
// and must hold its length in frames at 30 a second, at 1280 × 720 whatever the window's size, and play.
// A run gives the main page's steps (`run.main`), a desk window's steps (`run.window(label, path, size)`)
// and how to name a failure (`run.failure`).

import assert from "node:assert/strict";
import { eventually, seedDeskProject } from "./programs.mjs";
import { assertPlays, assertTake } from "./mp4-facts.mjs";
import { step } from "./road/scenario.mjs";
import { newestFile } from "./stage-pixels.mjs";
import { readdirSync } from "node:fs";
import { basename, join } from "node:path";

/** Software drawing on a loaded machine takes its time: these bound a hang only. */
const DRAWN = 600_000;

function mp4Files(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith(".mp4")) found.push(path);
    }
  };
  walk(folder);
  return found;
}

const present = (steps, selector, options = {}) => steps.waitFor(selector, { ...options, timeout: 1 }).then(
  () => true,
  () => false,
);

/** The project the takes are filed in. */
const PROJECT = "desk-takes";

/**
 * Waits until `count` MP4 files have come into `folder` beside `before`, each whole: the back end files a
 * take's asset in the project only once its last byte is written. Fails at once with the page's red toast
 * when it shows one.
 */
async function newTakes(run, steps, folder, before, count) {
  const files = await eventually(
    async () => {
      if (await present(steps, '[data-toast="failure"]')) throw new Error("the page shows a red toast (see its screenshot and log)");
      const fresh = mp4Files(folder).filter((path) => !before.has(path));
      if (fresh.length < count) return null;
      const filed = new Set(((await run.main.invoke("list_project_assets", { projectId: PROJECT })) ?? []).map((asset) => asset.id));
      return fresh.every((path) => filed.has(`asset:${PROJECT}/${basename(path, ".mp4")}`)) ? fresh : null;
    },
    DRAWN,
    `${count} new MP4 file(s) in ${folder}, filed as assets of ${PROJECT}`,
  );
  for (const path of files) before.add(path);
  return files.sort();
}

/**
 * `skip`: takes another test of the same engine already reads back ("reference", "check page",
 * "storyboard"), left out where the run's time is short.
 */
export async function deskTakes(run, { data, skip = [] }) {
  const take = (name, title, body) => (skip.includes(name) ? undefined : step(run, title, body));
  const seen = new Set(mp4Files(data));
  await step(run, "a project for the desks' takes", () => seedDeskProject(run.main, PROJECT, "录像项目"));

  await take("master desk", "the master desk's batch export: each camera a second-long MP4 that plays", async () => {
    const desk = await run.window("director-desk-6", "/desk6/index.html");
    await desk.waitFor('[data-testid="desk6-canvas"][data-stage-drawn]', { timeout: DRAWN });
    await desk.fill('input[type="number"][min="1"][step="0.5"]', "1");
    await desk.click("button", { text: "批量导出镜头 MP4" });
    const files = await newTakes(run, desk, data, seen, 2);
    for (const file of files) {
      assertTake(file, { seconds: 1 });
      assertPlays(file);
    }
  });

  await take("reference", "the 3D desk's reference video: the four-second orbit", async () => {
    const desk = await run.window("director-desk-3d", "/director-desk/index.html");
    await desk.waitFor('[data-testid="desk3d"][data-ready="true"]', { timeout: DRAWN });
    await desk.click("button", { text: "导出参考视频" });
    const [file] = await newTakes(run, desk, data, seen, 1);
    assertTake(file, { seconds: 4 });
    assertPlays(file);
  });

  await take("check page", "the 3D desk's check page extension-video-smoke passes, its take two seconds long", async () => {
    const page = await run.window("director-desk-3d", "/director-desk/extension-video-smoke.html");
    await page.waitFor('[data-testid="smoke-result"]:not([data-result="running"])', { timeout: DRAWN });
    assert.equal(await page.attribute('[data-testid="smoke-result"]', "data-result"), "pass");
    const [file] = await newTakes(run, page, data, seen, 1);
    assertTake(file, { seconds: 2 });
    assertPlays(file);
  });

  await take("viewfinder", "the viewfinder's recording: a live take of at least a second, every frame in it", async () => {
    const finder = await run.window("director-viewfinder", "/director.html");
    await finder.waitFor('[data-testid="viewfinder-canvas"][data-stage-drawn]', { timeout: DRAWN });
    await finder.click('[data-testid="viewfinder-record"]');
    await finder.waitFor('[data-testid="viewfinder-record"][data-recorded-frames="30"]', { timeout: DRAWN });
    await finder.click('[data-testid="viewfinder-record"]');
    const [file] = await newTakes(run, finder, data, seen, 1);
    assertTake(file, { leastSeconds: 1 });
    assertPlays(file);
  });

  await take("storyboard", "the storyboard tool's preview of two half-second frames is a second of MP4", async () => {
    const sorn = await run.window("sorn-director", "/sorn/index.html");
    await sorn.click("button", { text: "拍成分镜" });
    await sorn.fill('[data-testid="scene-name"]', "对峙");
    await sorn.click("button", { text: "拍成分镜" });
    // The tool reads the desk's frames from the window's storage, as after the desk's own hand-over.
    const tool = await run.window("sorn-director", "/sorn/storyboard/index.html");
    for (const number of ["1.", "2."]) {
      await tool.click('[data-testid="frames"] button', { text: number });
      await tool.fill('[data-testid="frame-settings"] input[type="number"]', "0.5");
    }
    await tool.click("button", { text: "录制预览 MP4" });
    const [file] = await newTakes(run, tool, data, seen, 1);
    assertTake(file, { seconds: 1 });
    assertPlays(file);
  });
  return newestFile(data, ".mp4");
}
