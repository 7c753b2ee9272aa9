// One take of known length from each desk that records, the same scenario in both engines (Chromium
// through browser mode, and the real WebKitGTK window): every file is read back from the project's folder
// and must hold its length in frames at 30 a second, at 1280 × 720 whatever the window's size, and play.
// A run gives the main page's steps (`run.main`), a desk window's steps (`run.window(label, path, size)`),
// typing into a desk window's field key by key as a user does, then leaving it (`run.typeKeys(label,
// selector, text)`), and how to name a failure (`run.failure(step)`).

import assert from "node:assert/strict";
import { STEP_MS, eventually, seedDeskProject } from "./programs.mjs";
import { assertBitrate, assertLiveTake, assertPlays, assertTake, firstToLastChange } from "./mp4-facts.mjs";
import { step } from "./road/scenario.mjs";
import { newestFile } from "./stage-pixels.mjs";
import { readdirSync } from "node:fs";
import { basename, join } from "node:path";

/** Software drawing on a loaded machine takes its time: these bound a hang only. */
const DRAWN = 600_000;
/**
 * The most bits a second any desk video of 1280 × 720 at 30 may hold: the desks ask 2.8 Mbit/s, an encoder
 * may overshoot on busy pictures; H.264 level 3.1, which they declare, allows 14.
 */
const BITRATE_BOUND = 6_000_000;
/** How long the test records the viewfinder live, by its own clock. */
const LIVE_MS = 3000;

/** Every take is checked for its bitrate; the figures are printed for the run's record. */
function checkedBitrate(label, path) {
  const facts = assertBitrate(path, BITRATE_BOUND);
  console.log(`take ${label}: ${facts.seconds.toFixed(3)} s, ${facts.frames} frames, ${facts.bytes} bytes, ${(facts.bitrate / 1e6).toFixed(2)} Mbit/s, level ${facts.level}`);
  return facts;
}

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
    await desk.fill('input[aria-label="时长"]', "1");
    await desk.click("button", { text: "批量导出镜头 MP4" });
    const files = await newTakes(run, desk, data, seen, 2);
    for (const file of files) {
      assertTake(file, { seconds: 1 });
      checkedBitrate("master desk", file);
      assertPlays(file);
    }
  });

  await take("storyboard desk", "the storyboard desk's 预演走位 run, recorded and sent to the library: an MP4 as long as the run's three seconds", async () => {
    const desk = await run.window("sorn-director", "/sorn/index.html");
    // People who walk: the run moves.
    await desk.click('[data-testid="templates"] button', { text: "街头相遇" });
    await desk.waitFor('[data-testid="sorn-canvas"][data-stage-drawn]', { timeout: DRAWN });
    await desk.click('[data-testid="record-preview"]');
    const [file] = await newTakes(run, desk, data, seen, 1);
    assertTake(file, { seconds: 3 });
    checkedBitrate("storyboard desk run", file);
    assertPlays(file);
    // What the view shows while the run plays: the two walkers have moved between its first and last frames
    // (they cover about a hundredth of the picture; a still one changes none of it).
    const moved = firstToLastChange(file);
    console.log(`storyboard desk run: ${(moved * 100).toFixed(2)} % of the picture changed from the first frame to the last`);
    assert.ok(moved > 0.004, `the run moves in the video (${moved})`);
  });

  await take("reference", "the 3D desk's reference video: the four-second orbit", async () => {
    const desk = await run.window("director-desk-3d", "/director-desk/index.html");
    await desk.waitFor('[data-testid="desk3d"][data-ready="true"]', { timeout: DRAWN });
    await desk.click("button", { text: "导出参考视频" });
    const [file] = await newTakes(run, desk, data, seen, 1);
    assertTake(file, { seconds: 4 });
    checkedBitrate("3D desk reference", file);
    assertPlays(file);
  });

  await take("check page", "the 3D desk's check page extension-video-smoke passes without saving, its take two seconds long when saved", async () => {
    const page = await run.window("director-desk-3d", "/director-desk/extension-video-smoke.html");
    await page.waitFor('[data-testid="smoke-result"]:not([data-result="running"])', { timeout: DRAWN });
    assert.equal(await page.attribute('[data-testid="smoke-result"]', "data-result"), "pass");
    // The check files nothing into the user's project by itself; its take goes there when asked to.
    assert.deepEqual(mp4Files(data).filter((path) => !seen.has(path)), []);
    await page.click('[data-testid="smoke-deliver"]');
    const [file] = await newTakes(run, page, data, seen, 1);
    assertTake(file, { seconds: 2 });
    checkedBitrate("check page", file);
    assertPlays(file);
  });

  await take("viewfinder", "the viewfinder's live take lasts as long as it was recorded by the test's clock, however slowly it draws; its number fields keep what is typed key by key", async () => {
    const finder = await run.window("director-viewfinder", "/director.html");
    await finder.waitFor('[data-testid="viewfinder-canvas"][data-stage-drawn]', { timeout: DRAWN });
    const button = '[data-testid="viewfinder-record"]';
    // The take starts and stops when the page handles the click: somewhere between asking and hearing back.
    const started = Date.now();
    await finder.click(button);
    const startedBy = Date.now();
    await finder.waitFor(`${button}[data-recorded-frames]`, { timeout: DRAWN });
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, startedBy + LIVE_MS - Date.now())));
    const stopped = Date.now();
    await finder.click(button);
    const stoppedBy = Date.now();
    const [file] = await newTakes(run, finder, data, seen, 1);
    const facts = assertLiveTake(file, { started, startedBy, stopped, stoppedBy });
    console.log(
      `live take: recorded ${(stopped - startedBy) / 1000}…${(stoppedBy - started) / 1000} s by the test's clock, the file ${facts.seconds.toFixed(3)} s in ` +
        `${facts.frames} frames; the clicks took ${startedBy - started} ms to start and ${stoppedBy - stopped} ms to stop`,
    );
    checkedBitrate("viewfinder live", file);
    assertPlays(file);
    // Number fields keep what is typed into them key by key (a half-typed "0." is not put back). Typed
    // after the take: a click right after typing waits until the keys stop, which would start it late.
    for (const [field, text] of [['input[aria-label="速度"]', "0.5"], ['input[aria-label="最大 tokens"]', "4096"]]) {
      await run.typeKeys("director-viewfinder", field, text);
      // Keys pressed in the real window reach the page on a road of their own, behind the step that reads it.
      await eventually(async () => (await finder.value(field)) === text, STEP_MS, `${field} reads ${text}`);
    }
  });

  await take("storyboard", "the storyboard tool's preview of two half-second frames is a second of MP4", async () => {
    const sorn = await run.window("sorn-director", "/sorn/index.html");
    await sorn.click("button", { text: "拍成分镜" });
    await sorn.fill('[data-testid="scene-name"]', "对峙");
    await sorn.click("button", { text: "拍成分镜" });
    // The tool reads the desk's frames from the window's storage, as after the desk's own hand-over.
    const tool = await run.window("sorn-director", "/sorn/storyboard/index.html");
    for (const number of [1, 2]) {
      await tool.click('[data-testid="frames"] button', { text: `${number}.` });
      // The settings are the frame's own (the frame's place shows with them) before its length is set.
      await tool.waitFor("span", { text: `第 ${number} / 2 格` });
      const length = '[data-testid="frame-settings"] input[aria-label="时长"]';
      await run.typeKeys("sorn-director", length, "0.5");
      await eventually(async () => (await tool.value(length)) === "0.5", STEP_MS, `${length} reads 0.5`);
    }
    await tool.click("button", { text: "录制预览 MP4" });
    const [file] = await newTakes(run, tool, data, seen, 1);
    assertTake(file, { seconds: 1 });
    checkedBitrate("storyboard preview", file);
    assertPlays(file);
  });
  return newestFile(data, ".mp4");
}
