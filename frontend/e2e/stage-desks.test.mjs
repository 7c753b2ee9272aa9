// The desks drawn by the stage core, in headless Chromium (WebGL2 on SwiftShader) against the real back end:
// the viewfinder and the master desk draw their ground where the camera looks, a placed block or actor
// changes the pixels where it stands, and their pictures are PNGs of the view; the viewfinder's path
// markers are not drawn while the camera flies the path; a new actor stands clear of the others at the
// playhead, and the timeline shows both of its ends whole; the kit gallery draws every model with its name,
// and a kit chair drawn alone does not fill its bounding box.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Headless, STEP_MS, browserFailure, endRun, eventually, freshFolders, keepFailures, openDeskWindow, openMainPage, openPage, seedDeskProject, typeKeys } from "./programs.mjs";
import { changedShare, foregroundCount, keepPixels, newestFile, nextFrames, pixelsNear, pngSize, project, regionColour, settled, wholePng } from "./stage-pixels.mjs";

let folders, headless, context, main, shown;
const consoleLines = [];
const PROJECT_ID = "stage-e2e";

/** What our content-security policy refuses on the page, in the page's own words. */
function watchRefusals() {
  window.__e2eRefused = [];
  document.addEventListener("securitypolicyviolation", (event) => window.__e2eRefused.push(`${event.violatedDirective} ${event.blockedURI}`));
}

async function openDesk(label, path) {
  shown = await openDeskWindow(main, headless, path, consoleLines, { label, beforeLoad: watchRefusals });
  return shown;
}

/** Nothing the page did was refused by the policy. */
async function nothingRefused(page) {
  assert.deepEqual(await page.evaluate(() => window.__e2eRefused), []);
}
const colourDistance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

before(async () => {
  folders = freshFolders();
  headless = await Headless.start(folders.env);
  await seedDeskProject(headless, PROJECT_ID, "舞台项目");
  ({ context, page: main } = await openMainPage(headless, folders.profile, consoleLines));
  await main.waitForFunction(() => !!window.__TARNIS__);
});

after(() => endRun({ shot: [shown, "stage-desks.png"], browser: context, programs: [headless], lines: consoleLines }));
keepFailures(() => browserFailure({ page: shown ?? main, headless, lines: consoleLines }));

const noPageErrors = () => assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));

test("the viewfinder draws its ground, places a block where it is clicked, hides its path while flying it, and its screenshot is a PNG of the view", async () => {
  const page = await openDesk("director-viewfinder", "/director.html");
  const id = "viewfinder-canvas";
  await settled(page, id);
  const size = await keepPixels(page, id, "start");
  // The camera looks down at the ground: the lower part of the view is ground, not sky.
  const sky = await regionColour(page, "start", [0, 0, 1, 0.08]);
  const ground = await regionColour(page, "start", [0.1, 0.85, 0.9, 1]);
  assert.ok(colourDistance(sky.mean, ground.mean) > 40, `ground ${ground.mean} against sky ${sky.mean}`);
  assert.ok(ground.mean.some((c) => c > 40), `the ground is drawn, not black: ${ground.mean}`);

  // A click on the ground places a block on the cell under the pointer.
  const at = { x: size.left + (size.width / size.scale) * 0.5, y: size.top + (size.height / size.scale) * 0.8 };
  await page.mouse.click(at.x, at.y);
  await page.getByTestId("block-count").filter({ hasText: "6 个方块" }).waitFor();
  const cx = size.width * 0.5;
  const cy = size.height * 0.8;
  let share = 0;
  await eventually(
    async () => {
      await keepPixels(page, id, "placed");
      share = await changedShare(page, "start", "placed", [cx - 12, cy - 12, cx + 12, cy + 12]);
      return share > 0.5;
    },
    STEP_MS,
    "the block drawn where the click was",
    consoleLines,
  ).catch(() => assert.fail(`${share} of the pixels at the click changed`));

  // Undo takes it away again; redo brings it back.
  await page.keyboard.press("Control+z");
  await page.getByTestId("block-count").filter({ hasText: "5 个方块" }).waitFor();
  await page.keyboard.press("Control+Shift+z");
  await page.getByTestId("block-count").filter({ hasText: "6 个方块" }).waitFor();

  // F2 saves the view in the project as a PNG of the canvas's size: filed there once its file is stored.
  const assets = join(folders.env.XDG_DATA_HOME);
  await page.keyboard.press("F2");
  await eventually(async () => (await headless.invoke("list_project_assets", { projectId: PROJECT_ID })).value.length === 1, 120_000, "the screenshot filed in the project", consoleLines);
  const bytes = readFileSync(newestFile(assets, ".png"));
  assert.deepEqual(pngSize(bytes), { width: size.width, height: size.height });
  assert.ok(bytes.length > 20_000, `a picture of the view, not a blank one: ${bytes.length} bytes`);

  // A path straight ahead, its second point three cells on: drawn as markers and a line while the camera
  // stands, but not in the way of the view while the camera flies it (towards that point, at half a cell a
  // second: still on its way when the view is read).
  const kept = await page.evaluate(() => Object.entries(localStorage).find(([key]) => key.startsWith("tarnis.viewfinder.scene@"))[1]);
  const ahead = [0, 2, -60];
  const cameraPath = [
    { name: "起", position: [0, 2, 0], target: ahead },
    { name: "经", position: [0, 2, -3], target: ahead },
    { name: "止", position: [0, 2, -40], target: ahead },
  ];
  await page.getByTestId("viewfinder-import").setInputFiles({ name: "path.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify({ ...JSON.parse(kept), cameraPath })) });
  await page.getByText("格/秒 · 3 个路径点").waitFor();
  // The markers' yellow as the view draws it (lit and toned).
  const PATH_YELLOW = [222, 203, 85];
  await nextFrames(page);
  await keepPixels(page, id, "path-shown");
  assert.ok((await pixelsNear(page, "path-shown", PATH_YELLOW, 60)) > 30, "the path is drawn while the camera stands");
  await typeKeys(page, 'input[aria-label="速度"]', "0.5");
  assert.equal(await page.getByLabel("速度").inputValue(), "0.5");
  await page.getByRole("button", { name: "播放路径" }).click();
  await page.getByRole("button", { name: "停止" }).waitFor();
  await nextFrames(page);
  await keepPixels(page, id, "path-flown");
  assert.ok(await page.getByRole("button", { name: "停止" }).isVisible(), "still flying the path");
  assert.equal(await pixelsNear(page, "path-flown", PATH_YELLOW, 60), 0, "no path marker in the view while the camera flies the path");
  await page.getByRole("button", { name: "停止" }).click();

  // What the desk is for stands beside its heading, not as a tooltip over the view.
  await page.getByTestId("desk-summary").waitFor();
  assert.equal(await page.locator("main[title]").count(), 0);

  // The policy lets workers start from blob addresses (the splat renderer's sorting worker does).
  const answer = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const worker = new Worker(URL.createObjectURL(new Blob(["postMessage('up')"], { type: "text/javascript" })));
        worker.onmessage = (event) => resolve(event.data);
        worker.onerror = () => resolve("refused");
      }),
  );
  assert.equal(answer, "up");
  await nothingRefused(page);
  noPageErrors();
});

test("the master desk draws its ground, a new actor stands clear of the others and changes the pixels there, its timeline is whole, and its still is a PNG", async () => {
  const page = await openDesk("director-desk-6", "/desk6/index.html");
  const id = "desk6-canvas";
  await settled(page, id);
  const size = await keepPixels(page, id, "start");
  const sky = await regionColour(page, "start", [0, 0, 1, 0.05]);
  const ground = await regionColour(page, "start", [0.3, 0.9, 0.7, 1]);
  assert.ok(colourDistance(sky.mean, ground.mean) > 40, `ground ${ground.mean} against sky ${sky.mean}`);

  // At the end of the opening scene 甲 and 乙 stand at (-1, 0, 0) and (1, 0, 0), round the middle of the
  // view: a third actor added there stands clear of both. The desk's camera is at (6, 5, 12) looking at
  // (0, 1, 0), 45°.
  await page.getByLabel("timeline").fill("4");
  await nextFrames(page);
  await keepPixels(page, id, "at-end");
  await page.getByRole("button", { name: "＋ 演员" }).click();
  await page.getByTestId("actor-panel").waitFor();
  const actors = await eventually(
    async () => {
      const stages = await page.evaluate(() => JSON.parse(Object.entries(localStorage).find(([key]) => key.startsWith("tarnis.desk6.stages@"))[1]));
      const list = stages[0].scenes[0].actors;
      return list.length === 3 && list;
    },
    STEP_MS,
    "the third actor kept",
  );
  const [at] = actors[2].keys.map((key) => key.position);
  for (const [name, there] of [["甲", [-1, 0, 0]], ["乙", [1, 0, 0]]]) {
    assert.ok(Math.max(Math.abs(at[0] - there[0]), Math.abs(at[2] - there[2])) >= 0.6, `the new actor at ${at} stands clear of ${name} at ${there}`);
  }
  const point = project([at[0], 0.9, at[2]], { position: [6, 5, 12], target: [0, 1, 0], fovDeg: 45 }, size.width, size.height);
  await eventually(
    async () => {
      await keepPixels(page, id, "actor");
      return (await changedShare(page, "at-end", "actor", [point.x - 6, point.y - 20, point.x + 6, point.y + 20])) > 0.4;
    },
    STEP_MS,
    `the new actor drawn at ${JSON.stringify(point)}`,
    consoleLines,
  );

  // A key at 2 s on the new actor's track; its first key dragged past it to 3 s keeps its own place.
  const track = page.locator('[data-track^="actor:"]').last();
  const times = () => track.locator("[data-key-time]").evaluateAll((keys) => keys.map((key) => key.dataset.keyTime));
  await page.getByLabel("timeline").fill("2");
  await page.getByTestId("set-key").click();
  await eventually(async () => (await times()).length === 2, STEP_MS, "a second key");
  const lane = await track.boundingBox();
  const first = await track.locator("[data-key-time]").first().boundingBox();
  const from = { x: first.x + first.width / 2, y: first.y + first.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  // The opening scene lasts 4 s: three quarters of the track.
  const to = lane.x + (lane.width * 3) / 4;
  for (let i = 1; i <= 12; i++) await page.mouse.move(from.x + ((to - from.x) * i) / 12, from.y);
  await page.mouse.up();
  const [kept, dragged] = (await times()).map(Number);
  assert.equal(kept, 2);
  assert.ok(Math.abs(dragged - 3) < 0.1, `the dragged key at ${dragged}`);

  // Both ends of the timeline show whole: the last second's label and the keys at the scene's end.
  const timeline = await page.getByTestId("timeline").boundingBox();
  const within = async (locator, what) => {
    const box = await locator.boundingBox();
    assert.ok(box.x >= timeline.x && box.x + box.width <= timeline.x + timeline.width, `${what} (${box.x}…${box.x + box.width}) within the timeline (${timeline.x}…${timeline.x + timeline.width})`);
  };
  await within(page.getByTestId("timeline-ruler").getByText("4s", { exact: true }), "the label 4s");
  await within(page.locator('[data-track^="camera:"] [data-key-time="4.00"]').first(), "a camera's key at 4 s");
  await within(page.locator('[data-track^="actor:"] [data-key-time="0.00"]').first(), "an actor's key at 0 s");

  // Dragged round, the view draws fewer pixels while it moves; brought back and let go, it draws all of them
  // again, the same picture as before the drag.
  const bufferWidth = () => page.evaluate((id) => document.querySelector(`canvas[data-testid="${id}"]`).width, id);
  await nextFrames(page);
  await keepPixels(page, id, "before-orbit");
  const view = await page.getByTestId(id).boundingBox();
  const grab = { x: view.x + view.width / 2, y: view.y + view.height * 0.1 };
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  let lowered = false;
  for (let i = 1; i <= 60 && !lowered; i++) {
    await page.mouse.move(grab.x + (i % 2 ? 40 : -40), grab.y);
    lowered = (await bufferWidth()) < size.width;
  }
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.up();
  assert.ok(lowered, "the moving view drew fewer pixels");
  await eventually(async () => (await bufferWidth()) === size.width, STEP_MS, "the view at rest with all its pixels", consoleLines);
  await nextFrames(page);
  await keepPixels(page, id, "after-orbit");
  assert.ok((await changedShare(page, "before-orbit", "after-orbit", [0, 0, size.width, size.height])) < 0.002, "the view at rest draws as before");

  // The still through the first camera goes to Downloads as a PNG.
  await page.getByRole("button", { name: "画面存到下载" }).click();
  const still = await eventually(
    () => {
      try {
        return wholePng(newestFile(join(folders.env.HOME, "Downloads"), ".png"));
      } catch {
        return null; // no Downloads folder yet
      }
    },
    120_000,
    "the whole still in Downloads",
    consoleLines,
  );
  assert.deepEqual(pngSize(still), { width: 1280, height: 720 });
  await nothingRefused(page);
  noPageErrors();
});

test("the kit gallery draws every model with its name; a chair alone does not fill its bounding box", async () => {
  // Read by the main page, whose requests carry the bridge's key cookie.
  const manifest = await main.evaluate(() => fetch("/kit/manifest.json").then((reply) => reply.json()));
  const page = await openPage(context, headless, "/kit/gallery.html?model=dining-chair", consoleLines, { label: "gallery", size: { width: 900, height: 700 } });
  const drawn = async (query) => {
    await page.goto(headless.page(`/kit/gallery.html?${query}`));
    await page.waitForSelector('canvas[data-testid="kit-view"][data-model]', { timeout: 180_000 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await keepPixels(page, "kit-view", query);
    return foregroundCount(page, query);
  };
  const chair = await drawn("model=dining-chair");
  const box = await drawn("model=dining-chair&box=1");
  assert.ok(chair > 2_000, `the chair is drawn (${chair} pixels)`);
  assert.ok(chair < box * 0.6, `the chair covers ${chair} pixels, its bounding box ${box}`);

  await page.setViewportSize({ width: 1400, height: 3000 });
  await page.goto(headless.page("/kit/gallery.html"));
  await page.waitForFunction((count) => document.querySelectorAll("[data-model] img").length === count, manifest.models.length, { timeout: 120_000 });
  for (const model of manifest.models) {
    await page.locator(`[data-model="${model.id}"]`, { hasText: model.name }).waitFor();
  }
  shown = page;
  noPageErrors();
});
