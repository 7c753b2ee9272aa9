// Taking media out and the notices on the way, in headless Chromium against tarnis-headless: a video wired
// into an export node plays and is saved under its source's name (one reaching the node wired in later shows
// at once, and goes with the wire), browser mode says where a system dialog
// cannot open, junk videos, sounds and pictures are refused and a video or sound that cannot be played
// says so in plain words, the asset library's cards show their names, a large video added to the library
// shows its progress and is filed once, and Enter answers the notice of an update check.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { closeSync, existsSync, openSync, readFileSync, ftruncateSync, statSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_MS,
  addNode as addNodeBy,
  browserFailure,
  closeLeftOpen,
  connectNodes,
  createProject,
  endRun,
  eventually,
  freshFolders,
  keepFailures,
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
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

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

test("an export node follows its wire untouched: a video reaching the node wired in shows at once, and goes with the wire", async (t) => {
  if (skipped(t)) return;
  await createProject(steps, "接线在先");
  const upload = await addNode("uploadVideoNode");
  const exporter = await addNode("exportVideoNode");
  await connectNodes(page, upload, exporter);
  await page.locator(".react-flow__edge").waitFor();
  await exporter.getByText("还没有视频").waitFor();

  await upload.locator('input[type="file"]').setInputFiles({ name: "后到.webm", mimeType: "video/webm", buffer: Buffer.from(await recordedVideo(page), "base64") });
  await upload.locator("video").waitFor({ timeout: STEP_MS });
  const stored = await upload.locator("video").getAttribute("data-video-source");
  await exporter.locator(`video[data-video-source="${stored}"]`).waitFor({ timeout: STEP_MS });
  assert.ok(!(await exporter.getAttribute("class")).includes("selected"), "the export node was never clicked");

  await page.locator(".react-flow__edge").click();
  await page.keyboard.press("Delete");
  await page.locator(".react-flow__edge").waitFor({ state: "detached" });
  await exporter.getByText("还没有视频").waitFor();
  assert.equal(await exporter.locator("video").count(), 0);
});

/** Makes `name` in the run's folder with a GStreamer pipeline ending in the file; returns its path. */
function madeMedia(name, pipeline) {
  const path = join(folders.root, name);
  const made = spawnSync("gst-launch-1.0", ["-q", ...pipeline.split(" "), "!", "filesink", `location=${path}`], { encoding: "utf8", timeout: 300_000 });
  assert.equal(made.status, 0, made.stderr);
  return path;
}

const haveGstreamer = () => spawnSync("sh", ["-c", "command -v gst-launch-1.0"]).status === 0;

// Three seconds of noise at 20 Mbit/s, about 7 MB: more than two of the pieces an upload is sent in.
const NOISY_MP4 =
  "videotestsrc pattern=snow num-buffers=90 ! video/x-raw,width=640,height=360,framerate=30/1 ! x264enc speed-preset=ultrafast bitrate=20000 ! h264parse ! mp4mux faststart=true";

test("a real MP4 chosen in an upload node reaches the asset store byte for byte; one larger than the bridge carries is refused unread", async (t) => {
  if (skipped(t)) return;
  if (!haveGstreamer()) return t.skip("needs gst-launch-1.0 for the fixture");
  const projectId = await createProject(steps, "上传大视频");
  const path = madeMedia("noise.mp4", NOISY_MP4);
  const clip = readFileSync(path);
  assert.ok(clip.length > 6 * 1024 * 1024, `the fixture has ${clip.length} bytes`);

  const upload = await addNode("uploadVideoNode");
  await upload.locator('input[type="file"]').setInputFiles(path);
  await upload.locator("video").waitFor({ timeout: STEP_MS });
  const [asset] = (await headless.invoke("list_project_assets", { projectId })).value;
  const ref = JSON.parse(asset.dataJson).fileRef;
  const stored = (await headless.invoke("get_video_file_url", { fileRef: ref })).value.replace(/^file:\/\//, "");
  assert.ok(readFileSync(stored).equals(clip), `${stored} holds the chosen file's bytes`);

  // A file past the bridge's bound (sparse: nothing of it is on the disk) is refused with the limit named,
  // and the page goes on.
  const huge = join(folders.root, "huge.mp4");
  const fd = openSync(huge, "w");
  ftruncateSync(fd, 513 * 1024 * 1024);
  closeSync(fd);
  const other = await addNode("uploadVideoNode");
  await other.locator('input[type="file"]').setInputFiles(huge);
  await other.getByRole("alert").getByText("huge.mp4: 文件太大（513 MB）：这里一次最多只能上传 512 MB 的文件").waitFor({ timeout: STEP_MS });
  assert.equal((await headless.invoke("list_project_assets", { projectId })).value.length, 1);
  await addNode("textAnnotationNode");
});

// The opening bytes of an MP4 and a WAV file with nothing playable after them: taken for what they
// are, then refused by the player.
const MP4_HEAD = Buffer.from("000000186674797069736f6d0000020069736f6d69736f32", "hex");
const WAV_HEAD = Buffer.from("524946462400000057415645666d742010000000", "hex");
// Bytes of no container (a fixed run, so that no run meets a signature by chance).
const NOISE = Buffer.from(Array.from({ length: 8192 }, (_, i) => (i * 7919 + 13) % 251));

test("junk media are refused, and a video or sound that cannot be played says so in plain words", async (t) => {
  if (skipped(t)) return;
  if (!haveGstreamer()) return t.skip("needs gst-launch-1.0 for the real files the players cannot play");
  const projectId = await createProject(steps, "坏文件");
  // Real recordings of formats the players cannot play: refused by name, with the formats that work.
  const ts = madeMedia("rec.ts", "videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240 ! x264enc ! h264parse ! mpegtsmux");
  const aiff = madeMedia("take.aiff", "audiotestsrc num-buffers=20 ! aiffmux");
  const TS_REFUSAL = "rec.ts: MPEG-TS 格式的视频在这里播放不了，没有存入素材库：请换成 MP4、MOV、WebM 或 MKV";
  const AIFF_REFUSAL = "take.aiff: AIFF 格式的音频在这里播放不了，没有存入素材库：请换成 MP3、WAV、M4A、OGG 或 FLAC";

  const video = await addNode("uploadVideoNode");
  const videoInput = video.locator('input[type="file"]');
  await videoInput.setInputFiles({ name: "clip.mp4", mimeType: "video/mp4", buffer: NOISE });
  await video.getByRole("alert").getByText("clip.mp4: 这不是视频文件").waitFor({ timeout: STEP_MS });
  await videoInput.setInputFiles(ts);
  await video.getByRole("alert").getByText(TS_REFUSAL).waitFor({ timeout: STEP_MS });
  const audio = await addNode("audioUploadNode");
  const audioInput = audio.locator('input[type="file"]');
  await audioInput.setInputFiles({ name: "song.mp3", mimeType: "audio/mpeg", buffer: NOISE });
  await audio.getByRole("alert").getByText("song.mp3: 这不是音频文件").waitFor({ timeout: STEP_MS });
  await audioInput.setInputFiles(aiff);
  await audio.getByRole("alert").getByText(AIFF_REFUSAL).waitFor({ timeout: STEP_MS });

  // The library's "add files…" refuses them the same way.
  await page.getByTestId("open-asset-library").click();
  const library = page.getByTestId("asset-library");
  for (const [tab, chosen, refusal] of [
    ["视频片段", { name: "clip.mp4", mimeType: "video/mp4", buffer: NOISE }, "clip.mp4: 这不是视频文件"],
    ["视频片段", ts, TS_REFUSAL],
    ["音色", { name: "song.mp3", mimeType: "audio/mpeg", buffer: NOISE }, "song.mp3: 这不是音频文件"],
    ["音色", aiff, AIFF_REFUSAL],
  ]) {
    await library.getByRole("tab", { name: tab }).click();
    await library.getByLabel("添加文件…").setInputFiles(chosen);
    await library.getByRole("alert").getByText(refusal).waitFor({ timeout: STEP_MS });
  }
  await page.getByTestId("open-asset-library").click();
  // Nothing of them was filed: no library entry, no stored file.
  assert.deepEqual((await headless.invoke("list_project_assets", { projectId })).value, []);
  const stored = (await headless.invoke("list_all_asset_files")).value.filter((file) => file.id.startsWith(`${projectId}/`));
  assert.deepEqual(stored, []);

  await videoInput.setInputFiles({ name: "坏的.mp4", mimeType: "video/mp4", buffer: Buffer.concat([MP4_HEAD, Buffer.from("no frames follow")]) });
  await video.locator("[data-video-unplayable]").getByText("这个视频播放不了").waitFor({ timeout: STEP_MS });
  await audioInput.setInputFiles({ name: "断的.wav", mimeType: "audio/wav", buffer: Buffer.concat([WAV_HEAD, Buffer.from("no samples follow")]) });
  await audio.locator("[data-audio-unplayable]").getByText("这段音频播放不了").waitFor({ timeout: STEP_MS });

  const picture = await addNode("uploadNode");
  await picture.locator('input[type="file"]').setInputFiles({ name: "notes.png", mimeType: "image/png", buffer: Buffer.from("just some words") });
  const refused = picture.getByRole("alert");
  await refused.getByText("这不是能打开的图片").waitFor({ timeout: STEP_MS });
  assert.doesNotMatch(await refused.innerText(), /Failed to|dimensions/);
});

test("the asset library's cards show their names, and a name is changed in place", async (t) => {
  if (skipped(t)) return;
  // Where the card's rename button stands in the card, from when the card comes until its player has
  // settled (its video looked up, loaded and found unplayable): a button that moved meanwhile could leave
  // from under a pointer pressing it, and the click would be lost.
  await page.evaluate(() => {
    window.__e2eRenamePlaces = [];
    const watch = new MutationObserver(() => {
      const card = document.querySelector('[data-testid="asset-library"] [data-asset-id]');
      const button = [...(card?.querySelectorAll("button") ?? [])].find((each) => each.textContent === "重命名");
      if (!button) return;
      const place = button.getBoundingClientRect().y - card.getBoundingClientRect().y;
      if (window.__e2eRenamePlaces.at(-1) !== place) window.__e2eRenamePlaces.push(place);
      if (card.querySelector("[data-video-unplayable]")) watch.disconnect();
    });
    watch.observe(document, { childList: true, subtree: true, attributes: true });
  });
  await page.getByTestId("open-asset-library").click();
  const library = page.getByTestId("asset-library");
  await library.getByRole("tab", { name: "视频片段" }).click();
  const card = library.locator("[data-asset-id]").first();
  const name = card.getByTestId("asset-name");
  await name.getByText("坏的", { exact: true }).waitFor();
  assert.ok(await name.isVisible());
  await card.locator("[data-video-unplayable]").waitFor();
  const places = await page.evaluate(() => window.__e2eRenamePlaces);
  assert.equal(places.length, 1, `the card's buttons moved as its player settled, through ${places.join(", ")} px`);

  const rename = card.getByRole("button", { name: "重命名" });
  await rename.click();
  const field = card.getByLabel("asset name");
  await field.waitFor();
  await eventually(() => field.evaluate((element) => element === document.activeElement), STEP_MS, "the name field focused");
  await field.fill("坏掉的片段");
  await field.press("Enter");
  await name.getByText("坏掉的片段", { exact: true }).waitFor();
  await page.getByTestId("open-asset-library").click();
});

// About 210 MB: 96 frames of 720p noise coded nearly losslessly (some 2.2 MB a frame), made in seconds.
const LARGE_MP4 =
  "videotestsrc pattern=snow num-buffers=96 ! video/x-raw,width=1280,height=720,framerate=30/1 ! x264enc speed-preset=ultrafast pass=quant quantizer=1 ! h264parse ! mp4mux faststart=true";

test("a large video added to the library shows its name and a moving progress, and choosing it again meanwhile starts nothing", async (t) => {
  if (skipped(t)) return;
  if (!haveGstreamer()) return t.skip("needs gst-launch-1.0 for the fixture");
  const path = madeMedia("大片段.mp4", LARGE_MP4);
  const size = statSync(path).size;
  assert.ok(size > 200 * 1024 * 1024, `the fixture has ${size} bytes`);
  const projectId = await createProject(steps, "整段素材");
  await page.getByTestId("open-asset-library").click();
  const library = page.getByTestId("asset-library");
  await library.getByRole("tab", { name: "视频片段" }).click();
  // Every percentage the library shows for an upload, in the order shown.
  await library.evaluate((element) => {
    window.uploadPercents = [];
    new MutationObserver(() => {
      for (const bar of element.querySelectorAll("[data-upload]")) {
        const percent = Number(bar.dataset.percent);
        if (window.uploadPercents.at(-1) !== percent) window.uploadPercents.push(percent);
      }
    }).observe(element, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-percent"] });
  });
  const percents = () => page.evaluate(() => window.uploadPercents);

  const input = library.getByLabel("添加文件…");
  await input.setInputFiles(path);
  const bar = library.getByRole("progressbar", { name: "大片段.mp4" });
  await eventually(async () => (await percents()).some((percent) => percent > 0 && percent < 100), STEP_MS, "the upload under way");
  // Chosen again while on its way: nothing more starts.
  await input.setInputFiles(path);
  assert.equal(await library.getByRole("progressbar").count(), 1);
  await bar.waitFor({ state: "detached", timeout: 10 * 60_000 });

  const shown = await percents();
  const between = shown.filter((percent) => percent > 0 && percent < 100);
  assert.ok(between.length >= 3, `the progress moved through ${JSON.stringify(shown)}`);
  assert.deepEqual(shown, [...shown].sort((a, b) => a - b), "the progress never goes back");
  assert.deepEqual(await library.getByRole("alert").count(), 0);
  await library.locator("[data-asset-id]").getByText("大片段", { exact: true }).waitFor();
  const assets = (await headless.invoke("list_project_assets", { projectId })).value;
  assert.equal(assets.length, 1);
  const stored = (await headless.invoke("get_video_file_url", { fileRef: JSON.parse(assets[0].dataJson).fileRef })).value.replace(/^file:\/\//, "");
  assert.equal(statSync(stored).size, size);
  const files = (await headless.invoke("list_all_asset_files")).value.filter((file) => file.id.startsWith(`${projectId}/`));
  assert.equal(files.length, 1);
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
