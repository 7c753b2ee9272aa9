// Taking media out and the notices on the way, in headless Chromium against tarnis-headless: a video wired
// into an export node plays and is saved under its source's name, browser mode says where a system dialog
// cannot open, a video that cannot be played and a file that is no picture say so in plain words, the
// asset library's cards show their names, and Enter answers the notice of an update check.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_MS,
  addNode as addNodeBy,
  connectNodes,
  createProject,
  endRun,
  eventually,
  freshFolders,
  openMainPage,
  playwrightSteps,
  recordedVideo,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page, steps;
const consoleLines = [];
let ready = false;

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
  steps = playwrightSteps(page);
  if (relay && (await headless.has("login")) && (await headless.has("get_project_record"))) {
    await signIn(steps);
    ready = true;
  }
});

after(() => endRun({ shot: [page, "exports.png"], browser: context, programs: [headless, relay], lines: consoleLines }));

const skipped = (t) => (ready ? false : (t.skip("needs the fake relay's sign-in and the project store"), true));
const addNode = async (type) => {
  await addNodeBy(steps, type);
  return page.locator(`.react-flow__node-${type}`).last();
};

test("a video node wired into export video plays there and is saved under its source's name", async (t) => {
  if (skipped(t)) return;
  await createProject(steps, "导出视频");
  const clip = Buffer.from(await recordedVideo(page), "base64");
  const upload = await addNode("uploadVideoNode");
  await upload.locator('input[type="file"]').setInputFiles({ name: "雨夜追逐.webm", mimeType: "video/webm", buffer: clip });
  await upload.locator("video").waitFor({ timeout: STEP_MS });
  const stored = await upload.locator("video").getAttribute("data-video-source");

  const exporter = await addNode("exportVideoNode");
  await exporter.getByText("还没有视频").waitFor();
  await connectNodes(page, upload, exporter);
  const player = exporter.locator(`video[data-video-source="${stored}"]`);
  await player.waitFor({ timeout: STEP_MS });
  await player.evaluate((element) => {
    element.muted = true;
    return element.play();
  });
  await eventually(() => player.evaluate((element) => element.currentTime > 0), STEP_MS, "the wired video playing");

  // No window of the program shows this page: "Save as…" says so instead of waiting for a dialog.
  await exporter.getByRole("button", { name: "另存为…" }).click();
  await exporter.getByRole("alert").getByText("浏览器模式下没有系统对话框").waitFor();

  await exporter.getByRole("button", { name: "保存到下载" }).click();
  const saved = join(folders.env.HOME, "Downloads", "雨夜追逐.webm");
  await eventually(() => existsSync(saved) && readFileSync(saved).equals(clip), STEP_MS, `the video saved as ${saved}`, consoleLines);
  await exporter.getByRole("status").getByText(saved).waitFor();
});

test("a video that cannot be played and a file that is no picture say so in plain words", async (t) => {
  if (skipped(t)) return;
  await createProject(steps, "坏文件");
  const video = await addNode("uploadVideoNode");
  await video.locator('input[type="file"]').setInputFiles({ name: "坏的.webm", mimeType: "video/webm", buffer: Buffer.from("not a video at all") });
  await video.getByRole("alert").getByText("这个视频播放不了").waitFor({ timeout: STEP_MS });

  const picture = await addNode("uploadNode");
  await picture.locator('input[type="file"]').setInputFiles({ name: "notes.png", mimeType: "image/png", buffer: Buffer.from("just some words") });
  const refused = picture.getByRole("alert");
  await refused.getByText("这不是能打开的图片").waitFor({ timeout: STEP_MS });
  assert.doesNotMatch(await refused.innerText(), /Failed to|dimensions/);
});

test("the asset library's cards show their names, and a name is changed in place", async (t) => {
  if (skipped(t)) return;
  await page.getByTestId("open-asset-library").click();
  const library = page.getByTestId("asset-library");
  await library.getByRole("tab", { name: "视频片段" }).click();
  const card = library.locator("[data-asset-id]").first();
  const name = card.getByTestId("asset-name");
  await name.getByText("坏的", { exact: true }).waitFor();
  assert.ok(await name.isVisible());

  await card.getByRole("button", { name: "重命名" }).click();
  await card.getByLabel("asset name").fill("坏掉的片段");
  await page.keyboard.press("Enter");
  await name.getByText("坏掉的片段", { exact: true }).waitFor();
  await page.getByTestId("open-asset-library").click();
});

test("Enter answers the notice of an update check", async (t) => {
  if (skipped(t)) return;
  const check = page.getByTestId("check-update");
  if (!(await check.count())) return t.skip("this run found an update to offer");
  await check.click();
  const notice = page.getByRole("dialog", { name: "检查更新" });
  await notice.waitFor({ timeout: 60_000 });
  await page.keyboard.press("Enter");
  await notice.waitFor({ state: "detached" });
});
