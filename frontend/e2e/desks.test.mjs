// The director desks against the real back end: the chooser opens the 3D desk for the open project, the
// desk's page (opened at its own path, so it runs as that window) saves a camera capture into the
// project, the main page hears of the new asset, and the desk's host bridge saves what the page posts.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { Headless, createProject, eventually, freshFolders, openBrowser, playwrightSteps, signIn, startFakeRelay } from "./programs.mjs";

const outputDir = new URL("../e2e-output/", import.meta.url).pathname;
let folders, relay, headless, context, main, desk;
const consoleLines = [];

function watch(page, name) {
  page.on("console", (message) => consoleLines.push(`${name} ${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => consoleLines.push(`${name} page error: ${error.message}`));
}

const savedAssets = () => main.evaluate(() => window.savedAssets);

before(async () => {
  folders = freshFolders();
  relay = await startFakeRelay(folders.env);
  headless = await Headless.start(folders.env, relay ? ["--relay-url", relay.url] : []);
  ({ context, page: main } = await openBrowser(folders.profile, consoleLines));
  await main.goto(`${headless.url}/index.html`);
});

after(async () => {
  mkdirSync(outputDir, { recursive: true });
  await desk?.screenshot({ path: join(outputDir, "desk3d.png") }).catch(() => undefined);
  await context?.close();
  await headless?.stop();
  relay?.stop();
  if (process.env.TARNIS_E2E_VERBOSE) console.log(consoleLines.join("\n"));
});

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
  const projectId = await createProject(playwrightSteps(main), "取景项目");

  await main.evaluate(() => {
    window.savedAssets = [];
    return window.__TARNIS__.event.listen("viewfinder://asset-saved", (event) => window.savedAssets.push(event.payload));
  });

  // The chooser creates the window; opened again, it marks the desk as open.
  const chooser = main.getByTestId("title-bar").getByRole("button", { name: "导演台", exact: true });
  await chooser.click();
  await main.getByRole("button", { name: "3D 导演台" }).click();
  await eventually(
    async () => (await headless.invoke("plugin:window|get_all_windows")).value?.includes("director-desk-3d"),
    10_000,
    "the 3D desk window",
    consoleLines,
  );
  await chooser.click();
  await main.waitForSelector('[data-open-mark="director-desk-3d"]', { timeout: 5_000 });
  assert.equal(await main.locator("[data-open-mark]").count(), 1);
  await chooser.click();

  // The desk's page at its path runs as the desk's window and saves a camera capture directly.
  desk = await context.newPage();
  watch(desk, "desk");
  await desk.goto(`${headless.url}/director-desk/index.html`);
  assert.equal(await desk.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "director-desk-3d");
  await desk.locator('[data-toast="success"]', { hasText: "[3D导演台]" }).first().waitFor();
  await desk.getByTestId("capture-全景").click();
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
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});
