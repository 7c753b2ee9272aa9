// The 3D director desk and its check pages in headless Chromium (WebGL2 on SwiftShader) against the real
// back end, in one run: posing a joint changes the figure's silhouette in the pixels, a prop held in a
// hand moves with the hand, new figures and cameras stand clear of what is there, and each of the desk's
// check pages (the Gaussian-splat experiment among them) reports a pass.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  DESK_SIZE,
  STEP_MS,
  browserFailure,
  createProject,
  endRun,
  eventually,
  freshFolders,
  keepFailures,
  openBrowser,
  openPage,
  playwrightSteps,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";
import { keepOldFigure } from "./made-files.mjs";
import { assertTake } from "./mp4-facts.mjs";
import { changedSpot, keepPixels, newestFile, nextFrames, project, settled } from "./stage-pixels.mjs";

let folders, relay, headless, context, main, shown;
const consoleLines = [];
const CANVAS = "desk3d-canvas";
// The desk's editing view when it opens; nothing in these tests turns it.
const EDITING_VIEW = { position: [3.5, 2.6, 6.5], target: [0, 1, 0], fovDeg: 45 };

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
keepFailures(() => browserFailure({ page: shown ?? main, headless, relay, lines: consoleLines }));

const noPageErrors = () => assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));

/** Opens `path` in a page of its own; the page before it closes (their stages would share the CPU). */
async function openCheckPage(path, label, size = DESK_SIZE) {
  await shown?.close();
  shown = await openPage(context, headless, path, consoleLines, { label, size });
  return shown;
}

/**
 * Nothing selected (no gizmo in the view), the stage drawn as it now is, kept under `name`: what the last
 * steps started (a prop put back loads its model again) has loaded, and the frame after it is drawn.
 */
async function keepStill(page, name) {
  await page.keyboard.press("Escape");
  await nextFrames(page);
  await page.locator(`canvas[data-testid="${CANVAS}"][data-loads="0"]`).waitFor();
  await nextFrames(page);
  return keepPixels(page, CANVAS, name);
}

// A figure an earlier 3D desk kept in the previsualisation desk's database, and the store it is read back from.
const OLD_FIGURE = { key: "director-asset://local/0f1e2d3c-old/hero.fbx", name: "hero.fbx", bytes: [70, 66, 88, 0, 1, 2, 255] };

/** The bytes kept under `key` in the database `name` (null when none), read in the page. */
function storedBytes([name, key]) {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open(name);
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const db = opening.result;
      if (!db.objectStoreNames.contains("binary-assets")) return resolve((db.close(), null));
      const reading = db.transaction("binary-assets").objectStore("binary-assets").get(key);
      reading.onsuccess = () => resolve((db.close(), reading.result ? [...new Uint8Array(reading.result.bytes)] : null));
      reading.onerror = () => reject(reading.error);
    };
  });
}

test("a figure kept in the previsualisation desk's store moves into the desk's own at its start; posing a joint changes the figure in the pixels, and a prop in the hand moves with the hand", async () => {
  await main.evaluate(keepOldFigure, OLD_FIGURE);
  const page = await openCheckPage("/director-desk/index.html", "desk");
  await page.locator('[data-testid="desk3d"][data-ready="true"]').waitFor({ timeout: 180_000 });
  await page.getByRole("button", { name: `+ ${OLD_FIGURE.name}` }).waitFor();
  await eventually(
    async () => JSON.stringify(await main.evaluate(storedBytes, ["tarnis-director-desk-figures", OLD_FIGURE.key])) === JSON.stringify(OLD_FIGURE.bytes),
    STEP_MS,
    "the figure's bytes in the 3D desk's own store",
    consoleLines,
  );
  assert.equal(await main.evaluate(storedBytes, ["tarnis-previz-assets", OLD_FIGURE.key]), null, "the figure has left the previsualisation desk's store");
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

/** The floor a kit prop on the ground covers: its bounds, scaled and turned by its yaw. */
function footprint(prop, models) {
  const { min, max } = models.find((model) => model.id === prop.kitId).bounds;
  const a = (prop.yaw * Math.PI) / 180;
  const [hx, hz] = [((max[0] - min[0]) / 2) * prop.scale, ((max[2] - min[2]) / 2) * prop.scale];
  const [cx, cz] = [((min[0] + max[0]) / 2) * prop.scale, ((min[2] + max[2]) / 2) * prop.scale];
  const [c, s] = [Math.cos(a), Math.sin(a)];
  return { x: prop.position[0] + cx * c + cz * s, z: prop.position[2] - cx * s + cz * c, halfX: Math.abs(c) * hx + Math.abs(s) * hz, halfZ: Math.abs(s) * hx + Math.abs(c) * hz };
}

test("a figure stood up and new figures stand clear of the furniture and of each other; two new cameras, added by two clicks on one spot, see different pictures", async () => {
  const page = shown;
  // The desk's scene as it keeps it: its page here is the desk's window, opened with no project noted.
  const scene = () => page.evaluate(() => JSON.parse(localStorage.getItem("tarnis.director-desk.scene.v1@-")));
  const { models } = await page.evaluate(() => fetch("/kit/manifest.json").then((reply) => reply.json()));

  // 甲 sits on a chair at the café table; stood up, 甲 stands on the bare floor beside them.
  await page.getByTestId("character-list").getByRole("button", { name: /^甲/ }).click();
  await page.getByTestId("pose-presets").getByRole("button", { name: "站立", exact: true }).click();
  const standing = await eventually(async () => {
    const now = await scene();
    return !now.characters.find((c) => c.name === "甲").pose.lift && now;
  }, STEP_MS, "甲 standing", consoleLines);
  const [x, , z] = standing.characters.find((c) => c.name === "甲").position;
  for (const prop of standing.props.filter((p) => !p.mount)) {
    const covered = footprint(prop, models);
    const clear = Math.abs(x - covered.x) >= covered.halfX + 0.15 || Math.abs(z - covered.z) >= covered.halfZ + 0.15;
    assert.ok(clear, `甲 stands at (${x}, ${z}), in the ${prop.name} round (${covered.x.toFixed(2)}, ${covered.z.toFixed(2)})`);
  }

  const start = await scene();
  await page.getByRole("button", { name: "+ 人偶", exact: true }).click();
  await page.getByRole("button", { name: "+ 人偶", exact: true }).click();
  // The new camera's inspector shows, and the button stays where it was for the second click.
  const addCamera = page.getByRole("button", { name: "+ 摄影机", exact: true });
  const where = await addCamera.boundingBox();
  await addCamera.click();
  await page.getByTestId("camera-inspector").waitFor();
  assert.deepEqual(await addCamera.boundingBox(), where);
  await page.mouse.click(where.x + where.width / 2, where.y + where.height / 2);
  const added = await eventually(async () => {
    const now = await scene();
    return now.characters.length === start.characters.length + 2 && now.cameras.length === start.cameras.length + 2 && now;
  }, STEP_MS, "two figures and two cameras kept", consoleLines);
  const apart = (a, b) => Math.hypot(a[0] - b[0], a[2] - b[2]);
  const grounded = added.props.filter((p) => !p.mount).map((p) => [p.name, p.position]);
  const figures = added.characters.map((c) => [c.name, c.position]);
  for (const [name, at] of figures.slice(-2)) {
    for (const [other, there] of [...figures, ...grounded]) {
      if (other !== name) assert.ok(apart(at, there) >= 0.6, `${name} at ${at} stands ${apart(at, there).toFixed(2)} m from ${other}`);
    }
  }
  const [one, two] = added.cameras.slice(-2);
  assert.ok(apart(one.position, two.position) >= 0.4, `the new cameras at ${one.position} and ${two.position}`);
  // Each stands beside the set where the editor's view shows it, looking at what the view looks at; none
  // stands at the view itself, where its outline would cover the whole view.
  const size = await page.getByTestId(CANVAS).evaluate((canvas) => ({ width: canvas.width, height: canvas.height }));
  for (const camera of [one, two]) {
    const where = `a new camera at ${camera.position}, looking at ${camera.target}`;
    assert.ok(Math.hypot(...camera.position.map((v, i) => v - EDITING_VIEW.position[i])) > 1.5, `${where}: at the editor's view`);
    assert.deepEqual(camera.target, EDITING_VIEW.target, where);
    const shown = project(camera.position, EDITING_VIEW, size.width, size.height);
    assert.ok(shown.x > 0 && shown.x < size.width && shown.y > 0 && shown.y < size.height, `${where}: out of the editor's view at ${JSON.stringify(shown)}`);
  }
  // Their panels show the stage from where each stands.
  const panels = page.getByTestId("camera-panels").locator("canvas");
  const differing = () =>
    panels.evaluateAll((canvases) => {
      const [a, b] = canvases.slice(-2).map((c) => c.getContext("2d").getImageData(0, 0, c.width, c.height).data);
      let drawn = 0;
      let differ = 0;
      for (let i = 0; i < a.length; i += 4) {
        if (a[i] + a[i + 1] + a[i + 2] > 0 && b[i] + b[i + 1] + b[i + 2] > 0) drawn++;
        if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 24) differ++;
      }
      return drawn > a.length / 8 ? differ / (a.length / 4) : -1;
    });
  const share = await eventually(async () => {
    const value = await differing();
    return value >= 0 && { value };
  }, 60_000, "both new panels drawn", consoleLines);
  assert.ok(share.value > 0.05, `${(share.value * 100).toFixed(1)} % of the two panels' pixels differ`);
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
    // The reference video, saved into the project only when asked, read back: two seconds at 1280 × 720.
    if (name === "extension-video-smoke") {
      assert.equal(newestFile(folders.env.XDG_DATA_HOME, ".mp4"), undefined);
      await page.getByTestId("smoke-deliver").click();
      await page.locator('[data-testid="smoke-delivered"][data-ok="true"]').waitFor({ timeout: 120_000 });
      assertTake(newestFile(folders.env.XDG_DATA_HOME, ".mp4"), { seconds: 2 });
    }
    noPageErrors();
  });
}
