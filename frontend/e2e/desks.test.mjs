// The director desks against the real back end: the chooser opens the 3D desk for the open project, the
// desk's page (opened at its own path, so it runs as that window) saves a camera capture into the
// project, the main page hears of the new asset, and the desk's host bridge saves what the page posts.
// The storyboard desk hands its frames to the storyboard tool, whose bridge saves one image per frame and
// the MP4 preview it records, and whose ZIP of all frames reaches Downloads with one PNG per frame.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import { newestFile, pngSize } from "./stage-pixels.mjs";
import { assertTake } from "./mp4-facts.mjs";
import {
  createProject,
  endRun,
  eventually,
  freshFolders,
  openBrowser,
  openPage,
  playwrightSteps,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, main, desk, projectId;
const consoleLines = [];

const savedAssets = () => main.evaluate(() => window.savedAssets);

/** Opens a desk from the title bar's chooser and waits for its window; returns the chooser button. */
async function openFromChooser(entry, label) {
  const chooser = main.getByTestId("title-bar").getByRole("button", { name: "导演台", exact: true });
  await chooser.click();
  await main.getByRole("button", { name: entry }).click();
  await eventually(async () => (await headless.invoke("plugin:window|get_all_windows")).value?.includes(label), 10_000, `the ${label} window`, consoleLines);
  return chooser;
}

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page: main } = await openBrowser(folders.profile, consoleLines));
  await main.goto(headless.page("/index.html"));
});

after(() => endRun({ shot: [desk, "desk3d.png"], browser: context, programs: [headless, relay], lines: consoleLines }));

test("the chooser opens the 3D desk, whose captures land in the project the chooser set", async (t) => {
  const missing = [];
  for (const cmd of ["login", "upsert_project_record", "set_director_project_id", "save_director_screenshot"]) {
    if (!(await headless.has(cmd))) missing.push(cmd);
  }
  if (!relay || missing.length > 0) {
    t.skip(`needs the fake relay and ${missing.join(", ")}`);
    return;
  }
  await signIn(playwrightSteps(main));
  projectId = await createProject(playwrightSteps(main), "取景项目");

  await main.evaluate(() => {
    window.savedAssets = [];
    return window.__TARNIS__.event.listen("viewfinder://asset-saved", (event) => window.savedAssets.push(event.payload));
  });

  // The chooser creates the window; opened again, it marks the desk as open.
  const chooser = await openFromChooser("3D 导演台", "director-desk-3d");
  await chooser.click();
  await main.waitForSelector('[data-open-mark="director-desk-3d"]', { timeout: 5_000 });
  assert.equal(await main.locator("[data-open-mark]").count(), 1);
  // It closes as menus do: on Escape, and on a press outside it.
  await main.keyboard.press("Escape");
  await main.getByTestId("desk-chooser").waitFor({ state: "detached", timeout: 5_000 });
  await chooser.click();
  await main.getByTestId("desk-chooser").waitFor();
  await main.mouse.click(640, 500);
  await main.getByTestId("desk-chooser").waitFor({ state: "detached", timeout: 5_000 });

  // The desk's page at its path runs as the desk's window and saves a camera capture directly.
  desk = await openPage(context, headless, "/director-desk/index.html", consoleLines, { label: "desk" });
  assert.equal(await desk.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "director-desk-3d");
  await desk.locator('[data-toast="success"]', { hasText: "[3D导演台]" }).first().waitFor();
  // The desk opens on one of its scene presets; the first camera panel's capture saves into the project.
  await desk.getByTestId("camera-panels").getByRole("button", { name: "截图" }).first().click();
  await desk.locator('[data-toast="success"]', { hasText: "director-capture-1.png" }).waitFor({ timeout: 10_000 });
  const [saved] = await eventually(async () => (await savedAssets()).length === 1 && savedAssets(), 10_000, "asset-saved", consoleLines);
  assert.equal(saved.type, "image");
  assert.equal(saved.projectId, projectId);
  assert.match(saved.assetRef, /^asset:/);

  // What the page posts to its own window goes through the host bridge: one capture saved and
  // announced, the one without a data URL ignored.
  await desk.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 8;
    const captures = [{ dataUrl: canvas.toDataURL("image/png"), fileName: "posted.png" }, { fileName: "empty.png" }];
    window.postMessage({ type: "plotvue:director-desk-captures-sent", payload: { captures } }, location.origin);
  });
  await desk.locator('[data-toast="success"]', { hasText: "[3D导演台] 截图(CameraPanel)已保存到资产库" }).waitFor({ timeout: 10_000 });
  await eventually(async () => (await savedAssets()).length === 2, 10_000, "the posted capture's asset-saved", consoleLines);
  assert.equal((await savedAssets())[1].projectId, projectId);

  // With another project open, a capture still goes to the project the desk was opened for: into its
  // saved canvas, and not onto the canvas on screen.
  const uploads = async (id) => JSON.parse((await headless.invoke("get_project_record", { projectId: id })).value.nodesJson).filter((n) => n.type === "uploadNode");
  const other = await createProject(playwrightSteps(main), "另一个项目");
  const before = (await uploads(projectId)).length;
  await desk.getByTestId("camera-panels").getByRole("button", { name: "截图" }).first().click();
  await desk.locator('[data-toast="success"]', { hasText: "director-capture-2.png" }).waitFor({ timeout: 10_000 });
  await eventually(async () => (await uploads(projectId)).length === before + 1, 10_000, "the capture in its project's saved canvas", consoleLines);
  assert.equal(await main.locator('[data-node-type="uploadNode"]').count(), 0);
  assert.deepEqual(await uploads(other), []);
  // The first project open again for the next test.
  await main.locator(`[data-project-id="${projectId}"] button`).first().click();
  await main.locator('[data-node-type="uploadNode"]').first().waitFor();
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});

test("the storyboard tool sends each frame and its MP4 preview to the project, and all frames as a ZIP to Downloads", async (t) => {
  if (!projectId) {
    t.skip("needs the signed-in project of the first test");
    return;
  }
  const before = (await savedAssets()).length;
  await openFromChooser("墨笺导演台", "sorn-director");

  // Two frames from the desk: the desk and the tool share the window, and with it the page's storage.
  const sorn = await openPage(context, headless, "/sorn/index.html", consoleLines, { label: "sorn" });
  assert.equal(await sorn.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "sorn-director");
  await sorn.getByRole("button", { name: "拍成分镜" }).click();
  await sorn.getByTestId("scene-name").fill("雨夜/对峙");
  await sorn.getByRole("button", { name: "拍成分镜" }).click();
  await sorn.locator('[data-toast="success"]', { hasText: "故事板共 2 格" }).waitFor();

  await sorn.goto(headless.page("/sorn/storyboard/index.html?window=sorn-director"));
  await sorn.getByTestId("send-frames").click();
  await sorn.locator('[data-toast="success"]', { hasText: "已把 2 张发到素材库" }).waitFor({ timeout: 15_000 });
  await eventually(async () => (await savedAssets()).length === before + 2, 10_000, "the frames' asset-saved", consoleLines);

  // Short shots keep the recorded run brief.
  for (const item of await sorn.getByTestId("frames").locator("button").all()) {
    await item.click();
    await sorn.getByTestId("frame-settings").locator('input[type="number"]').fill("0.5");
  }
  await sorn.getByRole("button", { name: "录制预览 MP4" }).click();
  // Rendered frame by frame in software: the video is saved when its last frame is in.
  const video = await eventually(async () => (await savedAssets()).find((asset) => asset.type === "video"), 600_000, "the video's asset-saved", consoleLines);
  assert.equal(video.projectId, projectId);
  assertTake(newestFile(folders.env.XDG_DATA_HOME, ".mp4"), { seconds: 1 });

  // A box drawn over the second frame on its drawings layer, then every frame as one ZIP.
  await sorn.getByTestId("frames").locator("button").last().click();
  await sorn.locator('[data-tool="rect"]').click();
  const editor = await sorn.locator('[data-testid="frame-editor"] canvas').first().boundingBox();
  await sorn.mouse.move(editor.x + editor.width * 0.3, editor.y + editor.height * 0.3);
  await sorn.mouse.down();
  await sorn.mouse.move(editor.x + editor.width * 0.5, editor.y + editor.height * 0.6, { steps: 5 });
  await sorn.mouse.up();
  await sorn.getByTestId("item-settings").waitFor();
  await sorn.getByTestId("download-zip").click();
  await sorn.locator('[data-toast="success"]', { hasText: "已保存到" }).waitFor({ timeout: 60_000 });
  const zip = await eventually(() => newestFile(join(folders.env.HOME, "Downloads"), ".zip"), 5_000, "the ZIP in Downloads");
  const files = unzipSync(readFileSync(zip));
  const pictures = Object.keys(files).filter((name) => name.endsWith(".png"));
  assert.deepEqual(pictures, ["01-客厅对话.png", "02-雨夜_对峙.png"]);
  for (const name of pictures) assert.deepEqual(pngSize(Buffer.from(files[name])), { width: 1920, height: 1080 });
  const frames = JSON.parse(strFromU8(files["storyboard.json"]));
  assert.deepEqual(
    frames.map((frame) => frame.items.map((item) => item.kind)),
    [[], ["rect"]],
  );
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});
