// The 3D director desk and its check pages in headless Chromium (WebGL2 on SwiftShader) against the real
// back end, in one run: posing a joint changes the figure's silhouette in the pixels, a prop held in a
// hand moves with the hand, and each of the desk's check pages (the Gaussian-splat experiment among
// them) reports a pass.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { DESK_SIZE, createProject, endRun, freshFolders, openBrowser, openPage, playwrightSteps, signIn, startRelayAndHeadless } from "./programs.mjs";
import { assertTake } from "./mp4-facts.mjs";
import { changedSpot, keepPixels, newestFile, settled } from "./stage-pixels.mjs";

let folders, relay, headless, context, main, shown;
const consoleLines = [];
const CANVAS = "desk3d-canvas";

const SMOKE_PAGES = [
  "extension-video-smoke",
  "character-import-smoke",
  "action-runtime-smoke",
  "panorama-export-smoke",
  "extension-protocol-smoke",
  "route-action-smoke",
  "gaussian-splat-experiment",
];

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page: main } = await openBrowser(folders.profile, consoleLines));
  await main.goto(headless.page("/index.html"));
  // The desk's pictures and videos go into a project, as inside the app.
  if (relay && (await headless.has("login"))) {
    const steps = playwrightSteps(main);
    await signIn(steps);
    const projectId = await createProject(steps, "导演台项目");
    await headless.invoke("set_director_project_id", { projectId });
  }
});

after(() => endRun({ shot: [shown, "director-check-page.png"], browser: context, programs: [headless, relay], lines: consoleLines }));

const noPageErrors = () => assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));

/** Opens `path` in a page of its own; the page before it closes (their stages would share the CPU). */
async function openCheckPage(path, label, size = DESK_SIZE) {
  await shown?.close();
  shown = await openPage(context, headless, path, consoleLines, { label, size });
  return shown;
}

/** Nothing selected (no gizmo in the view), the stage drawn as it now is, kept under `name`. */
async function keepStill(page, name) {
  await page.keyboard.press("Escape");
  await page.evaluate(() => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), 300)));
  return keepPixels(page, CANVAS, name);
}

test("posing a joint changes the figure in the pixels, and a prop in the hand moves with the hand", async () => {
  const page = await openCheckPage("/director-desk/index.html", "desk");
  await page.locator('[data-testid="desk3d"][data-ready="true"]').waitFor({ timeout: 30_000 });
  await settled(page, CANVAS);
  const characters = page.getByTestId("character-list");
  await characters.getByRole("button", { name: /^甲/ }).waitFor();

  // The first figure's right upper arm lifted by its slider: the silhouette changes.
  await keepStill(page, "seated");
  await characters.getByRole("button", { name: /^甲/ }).click();
  await page.getByRole("button", { name: "摆姿势 R" }).click();
  await page.getByLabel("关节").selectOption("rightUpperArm");
  await page.getByLabel("右上臂 左右").fill("-75");
  await page.getByRole("button", { name: "移动 W" }).click();
  await keepStill(page, "arm-raised");
  const moved = await changedSpot(page, "seated", "arm-raised");
  assert.ok(moved.count > 800, `${moved.count} pixels changed with the arm`);

  // Where the mug held in that hand shows: what changes when it is taken away (and put back by undo).
  const mugSpot = async (name) => {
    await keepStill(page, `${name}-with`);
    await page.getByTestId("prop-list").getByRole("button", { name: /马克杯 · 甲/ }).click();
    await page.getByRole("button", { name: "删除", exact: true }).click();
    await keepStill(page, `${name}-without`);
    await page.getByRole("button", { name: "撤销" }).click();
    await page.getByTestId("prop-list").getByRole("button", { name: /马克杯 · 甲/ }).waitFor();
    return changedSpot(page, `${name}-without`, `${name}-with`);
  };
  await page.getByRole("button", { name: "撤销" }).click();
  const low = await mugSpot("low");
  await characters.getByRole("button", { name: /^甲/ }).click();
  await page.getByTestId("pose-presets").getByRole("button", { name: "挥手" }).click();
  const high = await mugSpot("high");
  assert.ok(low.count > 20 && high.count > 20, `the mug shows: ${low.count} and ${high.count} pixels`);
  assert.ok(high.y < low.y - 30, `the mug went up with the hand: from y ${low.y.toFixed(0)} to ${high.y.toFixed(0)}`);
  noPageErrors();
});

for (const name of SMOKE_PAGES) {
  test(`the check page ${name} reports a pass`, async () => {
    // A smaller view: software rendering draws it sooner, and the checks do not depend on its size.
    const page = await openCheckPage(`/director-desk/${name}.html`, name, { width: 1100, height: 700 });
    const result = page.getByTestId("smoke-result");
    await page.waitForSelector('[data-testid="smoke-result"]:not([data-result="running"])', { timeout: 600_000 });
    const checks = await page.getByTestId("smoke-checks").innerText();
    assert.equal(await result.getAttribute("data-result"), "pass", checks);
    // The reference video it delivered, read back from the project: two seconds of frames at 1280 × 720.
    if (name === "extension-video-smoke") assertTake(newestFile(folders.env.XDG_DATA_HOME, ".mp4"), { seconds: 2 });
    noPageErrors();
  });
}
