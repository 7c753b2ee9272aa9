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
import { newestFile, pngSize, project } from "./stage-pixels.mjs";
import { assertTake } from "./mp4-facts.mjs";
import {
  STEP_MS,
  browserFailure,
  createProject,
  endRun,
  eventually,
  freshFolders,
  keepFailures,
  keepToasts,
  keptToasts,
  openBrowser,
  playwrightSteps,
  watchPage,
  signIn,
  startRelayAndHeadless,
  typeKeys,
} from "./programs.mjs";

let folders, relay, headless, context, main, desk, projectId;
const consoleLines = [];

const savedAssets = () => main.evaluate(() => window.savedAssets);
/** The names of the assets filed in a project, in the store. */
const assetNames = async (id) => (await headless.invoke("list_project_assets", { projectId: id })).value.map((asset) => asset.name).sort();
// Saving a capture or a recording in software on a busy machine may take a while; this only bounds a hang.
const SAVE_MS = 120_000;
// A video is drawn frame by frame, in software here: far slower than a still.
const VIDEO_MS = 600_000;

/**
 * Opens a desk from the title bar's chooser and waits for its window, whose page the chooser opens in a
 * tab of its own in the browser (`newTab`; a desk already open is only shown): returns the chooser button
 * and that tab, loaded.
 */
async function openFromChooser(entry, label, { newTab = true } = {}) {
  const chooser = main.getByTestId("title-bar").getByRole("button", { name: "导演台", exact: true });
  await chooser.click();
  const opened = newTab ? context.waitForEvent("page") : null;
  await main.getByRole("button", { name: entry }).click();
  await eventually(async () => (await headless.invoke("plugin:window|get_all_windows")).value?.includes(label), STEP_MS, `the ${label} window`, consoleLines);
  const page = opened && (await opened);
  if (page) {
    watchPage(page, consoleLines, label);
    // The tab opens blank and is then sent to the desk's page.
    await page.waitForURL((url) => url.protocol.startsWith("http"));
    await page.waitForLoadState();
  }
  return { chooser, page };
}

/** Closes a desk's tab and its window, as the window's close button does. */
async function closeDesk(page, label) {
  await page.close();
  await headless.invoke("plugin:window|close", { label });
  await eventually(async () => !(await headless.invoke("plugin:window|get_all_windows")).value?.includes(label), STEP_MS, `the ${label} window closed`, consoleLines);
}

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page: main } = await openBrowser(folders.profile, consoleLines));
  await main.goto(headless.page("/index.html"));
});

after(() => endRun({ shot: [desk, "desk3d.png"], browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page: desk ?? main, headless, relay, lines: consoleLines }));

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
  // The chooser creates the window and opens its page in a tab of its own.
  const { chooser, page: opened } = await openFromChooser("3D 导演台", "director-desk-3d");
  assert.equal(new URL(opened.url()).pathname, "/director-desk/index.html");
  await chooser.click();
  await main.waitForSelector('[data-open-mark="director-desk-3d"]');
  assert.equal(await main.locator("[data-open-mark]").count(), 1);
  // It closes as menus do: on Escape, and on a press outside it.
  await main.keyboard.press("Escape");
  await main.getByTestId("desk-chooser").waitFor({ state: "detached" });
  await chooser.click();
  await main.getByTestId("desk-chooser").waitFor();
  await main.mouse.click(640, 500);
  await main.getByTestId("desk-chooser").waitFor({ state: "detached" });

  // The desk's page at its path runs as the desk's window and saves a camera capture directly.
  desk = opened;
  assert.equal(await desk.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "director-desk-3d");
  // Its page has connected to the desktop side (the page says so, besides its passing toast).
  await desk.locator('html[data-host-bridge="connected"]').waitFor();
  // The desk opens on one of its scene presets; the first camera panel's capture saves into the project,
  // filed under the capture's name.
  await desk.getByTestId("camera-panels").getByRole("button", { name: "截图" }).first().click();
  const [saved] = await eventually(async () => (await savedAssets()).length === 1 && savedAssets(), SAVE_MS, "asset-saved", consoleLines);
  assert.equal(saved.type, "image");
  assert.equal(saved.projectId, projectId);
  assert.match(saved.assetRef, /^asset:/);
  assert.deepEqual(await assetNames(projectId), ["director-capture-1"]);

  // What the page posts to its own window goes through the host bridge: one capture saved and
  // announced, the one without a data URL ignored.
  await desk.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 8;
    const captures = [{ dataUrl: canvas.toDataURL("image/png"), fileName: "posted.png" }, { fileName: "empty.png" }];
    window.postMessage({ type: "plotvue:director-desk-captures-sent", payload: { captures } }, location.origin);
  });
  await eventually(async () => (await savedAssets()).length === 2, SAVE_MS, "the posted capture's asset-saved", consoleLines);
  assert.equal((await savedAssets())[1].projectId, projectId);
  assert.deepEqual(await assetNames(projectId), ["director-capture-1", "posted"]);

  // With another project open, a capture still goes to the project the desk was opened for: into its
  // saved canvas, and not onto the canvas on screen.
  const uploads = async (id) => JSON.parse((await headless.invoke("get_project_record", { projectId: id })).value.nodesJson).filter((n) => n.type === "uploadNode");
  const other = await createProject(playwrightSteps(main), "另一个项目");
  const before = (await uploads(projectId)).length;
  await desk.getByTestId("camera-panels").getByRole("button", { name: "截图" }).first().click();
  await eventually(async () => (await uploads(projectId)).length === before + 1, SAVE_MS, "the capture in its project's saved canvas", consoleLines);
  assert.deepEqual(await assetNames(projectId), ["director-capture-1", "director-capture-2", "posted"]);
  assert.equal(await main.locator('[data-node-type="uploadNode"]').count(), 0);
  assert.deepEqual(await uploads(other), []);
  assert.deepEqual(await assetNames(other), []);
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
  const { page: sorn } = await openFromChooser("墨笺导演台", "sorn-director");
  await sorn.addInitScript(keepToasts);
  await sorn.evaluate(keepToasts);

  // Two frames from the desk: the desk and the tool share the window, and with it the page's storage.
  assert.equal(await sorn.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "sorn-director");
  // 甲 sits on the sofa of the desk's first scene; stood up, 甲 stands on the bare floor, clear of the sofa
  // and of the coffee table in front of it.
  const sceneKept = () => sorn.evaluate((id) => JSON.parse(localStorage.getItem(`tarnis.sorn.scene@${id}`)), projectId);
  const seated = await eventually(sceneKept, STEP_MS, "the desk's scene kept");
  const sitter = seated.props.find((prop) => prop.label === "甲");
  const view = await sorn.getByTestId("sorn-canvas").boundingBox();
  const chest = project([sitter.x, 0.8, sitter.z], seated.camera, view.width, view.height);
  // A click on 甲 chooses 甲 once the figure has loaded.
  await eventually(
    async () => {
      await sorn.mouse.click(view.x + chest.x, view.y + chest.y);
      return (await sorn.getByTestId("selected-prop").count()) > 0 && (await sorn.getByLabel("名字").inputValue()) === "甲";
    },
    180_000,
    "甲 chosen by a click",
    consoleLines,
  );
  await sorn.getByTestId("poses").getByRole("button", { name: "站", exact: true }).click();
  const stood = await eventually(async () => (await sceneKept()).props.find((prop) => prop.label === "甲" && prop.pose === "stand"), STEP_MS, "甲 standing");
  const { models } = await sorn.evaluate(() => fetch("/kit/manifest.json").then((reply) => reply.json()));
  for (const label of ["沙发", "茶几"]) {
    const piece = seated.props.find((prop) => prop.label === label);
    const { min, max } = models.find((model) => model.id === piece.model).bounds;
    const [x, z] = [piece.x + (min[0] + max[0]) / 2, piece.z + (min[2] + max[2]) / 2];
    const clear = Math.abs(stood.x - x) >= (max[0] - min[0]) / 2 + 0.2 || Math.abs(stood.z - z) >= (max[2] - min[2]) / 2 + 0.2;
    assert.ok(clear, `甲 stands at (${stood.x}, ${stood.z}), clear of the ${label} round (${x}, ${z})`);
  }

  await sorn.getByRole("button", { name: "拍成分镜" }).click();
  await sorn.getByTestId("scene-name").fill("雨夜/对峙");
  await sorn.getByRole("button", { name: "拍成分镜" }).click();
  // The storyboard the desk keeps in the page's storage (for the tool), under the project's own key, holds both.
  await eventually(
    () => sorn.evaluate((id) => JSON.parse(localStorage.getItem(`tarnis.sorn.storyboard@${id}`) ?? "[]").length === 2, projectId),
    STEP_MS,
    "two frames in the storyboard",
  );

  // The desk hands over to the tool in its own window: the tool shows both frames.
  await sorn.getByTestId("open-storyboard").click();
  await sorn.waitForURL(/\/sorn\/storyboard\//);
  assert.equal(await sorn.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "sorn-director");
  await sorn.getByTestId("frames").locator("button").nth(1).waitFor();
  assert.equal(await sorn.getByTestId("frames").locator("button").count(), 2);
  await sorn.getByTestId("send-frames").click();
  await eventually(async () => (await savedAssets()).length === before + 2, SAVE_MS, "the frames' asset-saved", consoleLines);

  // Short shots keep the recorded run brief.
  for (const item of await sorn.getByTestId("frames").locator("button").all()) {
    await item.click();
    // The settings are the frame's own before its length is set.
    const title = (await item.innerText()).replace(/^\d+\.\s*/, "").trim();
    await eventually(async () => (await sorn.getByTestId("frame-settings").getByLabel("标题").inputValue()) === title, STEP_MS, `the settings of ${title}`);
    // Typed key by key as a user does: the field keeps the half-typed "0." on the way.
    const length = '[data-testid="frame-settings"] input[aria-label="时长"]';
    await typeKeys(sorn, length, "0.5");
    assert.equal(await sorn.locator(length).inputValue(), "0.5");
  }
  await sorn.getByRole("button", { name: "录制预览 MP4" }).click();
  // Saved into the project; a failure to record or save (said by a toast) fails at once.
  const video = await eventually(
    async () => {
      const failed = (await keptToasts(sorn)).filter((toast) => toast.kind === "failure");
      assert.deepEqual(failed, [], consoleLines.join("\n"));
      return (await savedAssets()).find((asset) => asset.type === "video");
    },
    // Rendered frame by frame in software: the video is saved when its last frame is in.
    VIDEO_MS,
    "the video's asset-saved",
    consoleLines,
  );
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
  // The whole ZIP in Downloads (it is written in parts: until then it does not unpack).
  const files = await eventually(
    () => {
      try {
        return unzipSync(readFileSync(newestFile(join(folders.env.HOME, "Downloads"), ".zip")));
      } catch {
        return null;
      }
    },
    SAVE_MS,
    "the ZIP in Downloads",
    consoleLines,
  );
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

test("each project keeps its own desk work: the viewfinder's blocks across closing its window, the master desk's stages", async (t) => {
  if (!projectId) {
    t.skip("needs the signed-in project of the first test");
    return;
  }
  const kept = (page, key, project) => page.evaluate(([key, project]) => localStorage.getItem(`${key}@${project}`), [key, project]);
  const blocksKept = async (page, project) => JSON.parse((await kept(page, "tarnis.viewfinder.scene", project)) ?? "{}").blocks?.length;
  let finder;
  const openViewfinder = async () => {
    finder = (await openFromChooser("导演取景器", "director-viewfinder")).page;
    await finder.waitForSelector('canvas[data-testid="viewfinder-canvas"][data-stage-drawn]');
  };
  // The window closes as its close button closes it: the page goes, and the window with it.
  const closeViewfinder = () => closeDesk(finder, "director-viewfinder");
  const showsBlocks = (count) => finder.getByTestId("block-count").filter({ hasText: `${count} 个方块` }).waitFor();

  // A block placed on the ground is kept for the project as soon as it stands.
  await openViewfinder();
  await showsBlocks(5);
  const view = await finder.getByTestId("viewfinder-canvas").boundingBox();
  await finder.mouse.click(view.x + view.width * 0.5, view.y + view.height * 0.8);
  await showsBlocks(6);
  await eventually(async () => (await blocksKept(finder, projectId)) === 6, STEP_MS, "the six blocks kept for the project", consoleLines);
  await closeViewfinder();
  await openViewfinder();
  await showsBlocks(6);
  await closeViewfinder();

  // Another project's viewfinder starts from the five blocks; the master desk follows the project it is opened for.
  const { page: desk6 } = await openFromChooser("总导演台", "director-desk-6");
  const stages = desk6.getByTestId("stages").locator('input[aria-label="stage name"]');
  await stages.first().waitFor();
  const firstStages = await stages.count();
  await desk6.getByRole("button", { name: "＋ 新舞台" }).click();
  await eventually(async () => JSON.parse((await kept(desk6, "tarnis.desk6.stages", projectId)) ?? "[]").length === firstStages + 1, STEP_MS, "the new stage kept", consoleLines);

  const other = await createProject(playwrightSteps(main), "第三个项目");
  await openViewfinder();
  await showsBlocks(5);
  await closeViewfinder();
  await openFromChooser("总导演台", "director-desk-6", { newTab: false });
  await eventually(async () => (await stages.count()) === 1 && (await kept(desk6, "tarnis.desk6.stages", other)) !== null, STEP_MS, "the other project's stages", consoleLines);

  // The first project open again; the chooser tells the master desk once the main page has opened it.
  await main.locator(`[data-project-id="${projectId}"] button`).first().click();
  const noted = () => main.evaluate(() => localStorage.getItem("tarnis.desk.project.director-desk-6"));
  await eventually(async () => {
    await openFromChooser("总导演台", "director-desk-6", { newTab: false });
    await main.keyboard.press("Escape");
    return (await noted()) === projectId;
  }, STEP_MS, "the master desk told the first project", consoleLines);
  await eventually(async () => (await stages.count()) === firstStages + 1, STEP_MS, "the first project's stages again", consoleLines);
  await openViewfinder();
  await showsBlocks(6);
  await closeViewfinder();
  await desk6.close();
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});

test("an AI reply the viewfinder or the master desk cannot use is said in plain words, without the parser's text", async (t) => {
  if (!projectId) {
    t.skip("needs the signed-in project of the first test");
    return;
  }
  // The fake relay's text model answers with the prompt itself: no plan, no stage.
  const parserWords = /JSON|Unexpected|token|objects|version/;
  const finder = (await openFromChooser("导演取景器", "director-viewfinder")).page;
  await finder.getByLabel("text model").locator("option").first().waitFor({ state: "attached" });
  await finder.getByPlaceholder("描述你想要的场景与镜头").fill("一条雨夜的小巷");
  await finder.getByRole("button", { name: "生成", exact: true }).click();
  const said = await finder.locator('[data-chat="error"]').first().textContent();
  assert.match(said, /^生成失败：AI 的回复不是要的格式/);
  assert.doesNotMatch(said, parserWords);
  await closeDesk(finder, "director-viewfinder");

  // The master desk's window, left open by the test before, opens afresh with a tab of its own.
  await headless.invoke("plugin:window|close", { label: "director-desk-6" });
  await eventually(async () => !(await headless.invoke("plugin:window|get_all_windows")).value?.includes("director-desk-6"), STEP_MS, "the master desk closed", consoleLines);
  const { page: desk6 } = await openFromChooser("总导演台", "director-desk-6");
  await desk6.evaluate(keepToasts);
  await desk6.getByPlaceholder("描述要生成的舞台").fill("两个人在屋顶对峙");
  await desk6.getByRole("button", { name: "AI 生成舞台" }).click();
  const failed = await eventually(async () => (await keptToasts(desk6)).find((toast) => toast.kind === "failure"), STEP_MS, "the failure toast", consoleLines);
  assert.match(failed.text, /^\[总导演台\] 生成失败：AI 的回复不是要的格式/);
  assert.doesNotMatch(failed.text, parserWords);
  await closeDesk(desk6, "director-desk-6");
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});

test("the 3D desk keeps its scene per project across closing its window", async (t) => {
  if (!projectId) {
    t.skip("needs the signed-in project of the first test");
    return;
  }
  const KEY = "tarnis.director-desk.scene.v1";
  const keptCameras = (page, project) =>
    page.evaluate(([key, project]) => JSON.parse(localStorage.getItem(`${key}@${project}`) ?? "null")?.cameras.length ?? null, [KEY, project]);
  const panels = (page) => page.getByTestId("camera-panels").locator("canvas").count();
  const open3d = async () => {
    const { page } = await openFromChooser("3D 导演台", "director-desk-3d");
    await page.locator('[data-testid="desk3d"][data-ready="true"]').waitFor({ timeout: VIDEO_MS });
    return page;
  };
  // The first test's desk window goes first: the chooser opens the desk afresh.
  await closeDesk(desk, "director-desk-3d");
  await main.locator(`[data-project-id="${projectId}"] button`).first().click();

  // A camera added in the first project is kept for it.
  let desk3d = await open3d();
  const first = await eventually(async () => await keptCameras(desk3d, projectId), STEP_MS, "the first project's scene kept", consoleLines);
  await desk3d.getByRole("button", { name: "+ 摄影机" }).click();
  await eventually(async () => (await keptCameras(desk3d, projectId)) === first + 1, STEP_MS, "the new camera kept for the first project", consoleLines);
  await closeDesk(desk3d, "director-desk-3d");

  // Another project's desk opens on its own scene, without that camera.
  const other = await createProject(playwrightSteps(main), "第四个项目");
  desk3d = await open3d();
  assert.equal(await eventually(async () => await keptCameras(desk3d, other), STEP_MS, "the other project's scene kept", consoleLines), first);
  assert.equal(await panels(desk3d), first);
  await closeDesk(desk3d, "director-desk-3d");

  // Back in the first project, the desk shows its camera again.
  await main.locator(`[data-project-id="${projectId}"] button`).first().click();
  desk3d = await open3d();
  await eventually(async () => (await panels(desk3d)) === first + 1, STEP_MS, "the first project's cameras again", consoleLines);
  await closeDesk(desk3d, "director-desk-3d");
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});
