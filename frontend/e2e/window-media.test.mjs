// Video and audio in the real window (tarnis-vastrel's WebKitGTK window under a virtual display): an MP4
// (H.264), a WebM (VP8), a WAV and an MP3 filed in a project play on the asset library's cards and in the
// nodes placed from it, past their first second, and seek to their middle; a seek made the moment a video
// comes into the page, before it has loaded, lands; and large videos held paused on the page (more than
// the six connections the web view opens to one address, each kept by its paused player) keep no new
// player waiting. WebKitGTK's player cannot read the asset scheme, so they come from the program's media
// server; pictures keep the scheme. A player is waited for as long as it moves: a slow machine's decoder
// takes its time, one that stands still has failed. A video chosen in an upload node, which the page sends
// in parts, is stored byte for byte. 在文件夹中显示 on an export-video node shows its saved copy through the
// desktop's handler for folders (a recording one here), opens the folder when the file is gone, and says
// so when the folder is gone too.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, linkSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { STEP_MS, addNode, buildDir, createProject, eventually, freshFolders, outputDir, programWithSidecars, sidecarPorts, signIn, startFakeRelay } from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { PageDriver, agentPathIn, haveDisplayServer, keepWindowFailure, screenshot, spread, startDisplay, startWindowProgram } from "./road/window.mjs";

// Four seconds of each, made with GStreamer's own elements (scripts/setup installs them).
const FIXTURES = [
  { name: "雨夜.mp4", type: "video/mp4", kind: "video", pipeline: "videotestsrc num-buffers=120 ! video/x-raw,width=320,height=240,framerate=30/1 ! x264enc ! h264parse ! mp4mux faststart=true" },
  { name: "追逐.webm", type: "video/webm", kind: "video", pipeline: "videotestsrc num-buffers=120 ! video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc deadline=1 ! webmmux" },
  { name: "旁白.wav", type: "audio/wav", kind: "audio", pipeline: "audiotestsrc num-buffers=180 ! audio/x-raw,rate=44100,channels=1 ! wavenc" },
  { name: "配乐.mp3", type: "audio/mpeg", kind: "audio", pipeline: "audiotestsrc num-buffers=180 ! audio/x-raw,rate=44100,channels=2 ! lamemp3enc ! xingmux ! id3v2mux" },
];

// A second and a half of noise at 40 Mbit/s, about 8 MB: a video the page sends in several parts, the last
// one short.
const UPLOAD = { name: "上传片段.mp4", pipeline: "videotestsrc pattern=snow num-buffers=45 ! video/x-raw,width=640,height=360,framerate=30/1 ! x264enc speed-preset=ultrafast bitrate=40000 key-int-max=60 ! h264parse ! mp4mux faststart=true" };

// Run in the page (the driver's own step): chooses the file at `path` in the last upload node of `nodeType`
// as the file dialog would, the File made of its bytes from the media server.
async function chooseFileIn(nodeType, path, name, type) {
  const response = await fetch(window.__TARNIS__.core.convertFileSrc(path, "media"));
  if (!response.ok) throw new Error(`fetch ${path}: ${response.status}`);
  const chosen = new DataTransfer();
  chosen.items.add(new File([await response.blob()], name, { type }));
  const inputs = document.querySelectorAll(`[data-node-type="${nodeType}"] input[type="file"]`);
  const input = inputs[inputs.length - 1];
  input.files = chosen.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  return true;
}

// Ten seconds of noise at 40 Mbit/s, about 48 MB: far more than a paused player reads ahead.
const LARGE = { name: "large.mp4", pipeline: "videotestsrc pattern=snow num-buffers=300 ! video/x-raw,width=640,height=360,framerate=30/1 ! x264enc speed-preset=ultrafast bitrate=40000 key-int-max=60 ! h264parse ! mp4mux faststart=true" };

// Run in the page (the driver's own step): large videos, each from its path, loading on their own as a
// page's players do before anyone plays them; resolves with their addresses once each shows its length.
async function holdLargeVideos(paths) {
  const held = paths.map((path) => {
    const element = Object.assign(document.createElement("video"), { muted: true, preload: "auto", width: 64 });
    element.dataset.heldVideo = path.slice(path.lastIndexOf("/") + 1);
    element.src = window.__TARNIS__.core.convertFileSrc(path, "media");
    document.body.append(element);
    return follow(element);
  });
  for (const one of held) await mediaUntil(one, () => one.element.readyState >= 1, "no length");
  return held.map((one) => one.element.currentSrc);
}

// Run in the page (the driver's own steps): presses the button `label` in the node of `nodeType` that plays
// `source`, and reads what that node says (`role` "status" or "alert").
async function clickInVideoNode(nodeType, source, label) {
  const node = [...document.querySelectorAll(`[data-node-type="${nodeType}"]`)].find((each) => each.querySelector(`[data-video-source="${source}"]`));
  const button = [...(node?.querySelectorAll("button") ?? [])].find((each) => each.textContent.trim() === label);
  if (!button) throw new Error(`no ${label} in a ${nodeType} playing ${source}`);
  // A node runs one action at a time and passes over a press while one runs: wait for the last press's
  // action to end first (the busy mark may not be drawn yet the moment after a click), then after this one.
  const idle = async (what) => {
    for (const started = Date.now(); node.getAttribute("data-busy") !== "false"; ) {
      if (Date.now() - started > 60_000) throw new Error(`${what} still running`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  await idle("the node's last action");
  button.click();
  await idle(label);
  return true;
}
async function videoNodeSays(nodeType, source, role) {
  const node = [...document.querySelectorAll(`[data-node-type="${nodeType}"]`)].find((each) => each.querySelector(`[data-video-source="${source}"]`));
  return node?.querySelector(`[role="${role}"]`)?.textContent ?? null;
}

/**
 * The desktop's handler for folders, for the program run in `folders`: a desktop entry that writes each
 * folder it is asked to open (as a path or a file address) as a line of a file; the function it returns
 * reads them back as paths.
 */
function recordFolderOpening(folders) {
  const opened = join(folders.root, "opened-folders.txt");
  const script = join(folders.root, "open-folder.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(folders.env.XDG_DATA_HOME, "applications"), { recursive: true });
  writeFileSync(
    join(folders.env.XDG_DATA_HOME, "applications", "tarnis-e2e-folders.desktop"),
    `[Desktop Entry]\nType=Application\nName=Folders\nExec=${script} %u\nMimeType=inode/directory;\nNoDisplay=true\n`,
  );
  writeFileSync(join(folders.env.XDG_CONFIG_HOME, "mimeapps.list"), "[Default Applications]\ninode/directory=tarnis-e2e-folders.desktop\n");
  return () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean).map((line) => (line.startsWith("file:") ? fileURLToPath(line) : line)) : []);
}

function makeFixture(dir, fixture) {
  const path = join(dir, fixture.name);
  const run = spawnSync("gst-launch-1.0", ["-q", ...fixture.pipeline.split(" "), "!", "filesink", `location=${path}`], { encoding: "utf8", timeout: 120_000 });
  if (run.status !== 0) throw new Error(`gst-launch-1.0 made no ${fixture.name}: ${run.stderr}`);
  return path;
}

/** Files one fixture in the project's library as a user's added file is filed: its stored file, then its entry. */
async function fileInLibrary(main, projectId, fixture, bytes) {
  const video = fixture.kind === "video";
  const ref = await main.invoke(video ? "save_asset_video" : "save_asset_audio", { projectId, base64: bytes.toString("base64"), fileName: fixture.name, mimeType: fixture.type });
  const id = `media-${FIXTURES.indexOf(fixture)}`;
  const fields = video ? { fileRef: ref } : { audioFileRef: ref };
  const name = fixture.name.replace(/\.[^.]+$/, "");
  const dataJson = JSON.stringify({ originalFileName: fixture.name, ...fields });
  const now = Date.now();
  await main.invoke("upsert_asset", { asset: { id, projectId, type: video ? "video_segment" : "voice_tone", name, dataJson, createdAt: now, updatedAt: now } });
  return { id, ref };
}

// A player is given as long as it moves (the page's step fails once it stands still); this only bounds a hang.
const MEDIA_STEP = { timeout: 10 * 60_000 };
const MEDIA_SERVER = /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\//;

const playsAndSeeks = (outcome, what) => {
  assert.ok(outcome.played > 1, `${what} played to ${outcome.played}`);
  assert.ok(Math.abs(outcome.at - outcome.duration / 2) < 0.5, `${what} seeked to ${outcome.at} of ${outcome.duration}`);
  assert.match(outcome.src, MEDIA_SERVER, `${what} from the media server`);
};

test("video and audio play and seek in the real window, on library cards and in nodes placed from it", async (t) => {
  const missing = ["tarnis-vastrel", "fake-relay", "fake-sidecar"].filter((name) => !existsSync(join(buildDir, name)));
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  if (!haveDisplayServer()) return t.skip("needs Xvfb, ImageMagick's import and xwininfo");
  if (spawnSync("sh", ["-c", "command -v gst-launch-1.0"]).status !== 0) return t.skip("needs gst-launch-1.0 for the fixtures");

  const folders = freshFolders();
  const media = join(folders.root, "media");
  mkdirSync(media);
  const bytes = FIXTURES.map((fixture) => readFileSync(makeFixture(media, fixture)));
  const largeFile = makeFixture(media, LARGE);
  const uploadFile = makeFixture(media, UPLOAD);
  const large = Array.from({ length: 9 }, (_, i) => {
    const path = join(media, `large-${i + 1}.mp4`);
    linkSync(largeFile, path);
    return path;
  });
  const ports = await sidecarPorts();
  const openedFolders = recordFolderOpening(folders);
  // No session bus: the file manager of the machine running the test is left alone.
  const env = { ...folders.env, ...ports.env, DBUS_SESSION_BUS_ADDRESS: "" };
  const relay = await startFakeRelay(env);
  const display = await startDisplay();
  const driver = await PageDriver.start();
  const window = startWindowProgram(programWithSidecars(folders.root, "tarnis-vastrel"), {
    env: { ...env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") },
    display: display.display,
    driver,
    relayUrl: relay.url,
    agentPath: agentPathIn(folders.root),
    extraSteps: { holdLargeVideos, chooseFileIn, clickInVideoNode, videoNodeSays },
  });
  const main = driver.steps("main");
  const run = { main, failure: (name) => keepWindowFailure(name, display, window) };
  const refs = [];
  let projectId;
  try {
    await step(run, "sign in and file the four files in a new project", async () => {
      await eventually(() => driver.seen.has("main"), 180_000, "the main page's driver");
      await signIn(main);
      projectId = await createProject(main, "影音");
      for (const [index, fixture] of FIXTURES.entries()) refs.push((await fileInLibrary(main, projectId, fixture, bytes[index])).ref);
      // The library reads the project's assets when the project opens.
      await main.click(`[data-project-id="${projectId}"] button`, { text: "关闭项目", exact: true });
      await main.waitFor('[data-testid="canvas"]', { state: "detached" });
      await main.click(`[data-project-id="${projectId}"] button`);
      await main.waitFor('[data-testid="canvas"]');
      await main.click('[data-testid="open-asset-library"]');
    });

    await step(run, "the video cards show their opening picture before they are played", async () => {
      await main.click('[data-testid="asset-library"] [role="tab"]', { text: "视频片段", exact: true });
      mkdirSync(outputDir, { recursive: true });
      const shot = join(outputDir, "window-media-cards.png");
      for (const index of [0, 1]) {
        const video = `[data-testid="asset-library"] [data-asset-id="media-${index}"] video`;
        await main.waitFor(`${video}[data-first-frame="shown"]`);
        // The test pictures are colour bars: a card still black has next to no spread.
        const box = await main.box(video);
        const region = `${Math.round(box.width) - 8}x${Math.round(box.height) - 40}+${Math.round(box.x) + 4}+${Math.round(box.y) + 4}`;
        let seen = 0;
        await eventually(() => (seen = spread(screenshot(display.display, shot), region)) > 0.1, STEP_MS, "").catch(() => undefined);
        assert.ok(seen > 0.1, `${FIXTURES[index].name}'s card at ${region} of ${shot} shows no picture (spread ${seen})`);
      }
    });

    for (const [tab, kind, index] of [["视频片段", "video", 0], ["视频片段", "video", 1], ["音色", "audio", 2], ["音色", "audio", 3]]) {
      const fixture = FIXTURES[index];
      await step(run, `${fixture.name} plays and seeks on its library card`, async () => {
        await main.click('[data-testid="asset-library"] [role="tab"]', { text: tab, exact: true });
        const card = `[data-testid="asset-library"] [data-asset-id="media-${index}"]`;
        playsAndSeeks(await main.playMedia(`${card} ${kind}`, MEDIA_STEP), `${fixture.name} on its card`);
      });
    }

    await step(run, "the MP4 plays in the export-video node placed from the library, the MP3 in its audio node", async () => {
      await main.click('[data-testid="asset-library"] [role="tab"]', { text: "视频片段", exact: true });
      await main.click('[data-testid="asset-library"] [data-asset-id="media-0"] button', { text: "放到画布", exact: true });
      playsAndSeeks(await main.playMedia('[data-node-type="exportVideoNode"] video', MEDIA_STEP), "the MP4 in export video");
      await main.click('[data-testid="asset-library"] [role="tab"]', { text: "音色", exact: true });
      await main.click('[data-testid="asset-library"] [data-asset-id="media-3"] button', { text: "放到画布", exact: true });
      playsAndSeeks(await main.playMedia('[data-node-type="audioUploadNode"] audio', MEDIA_STEP), "the MP3 in its audio node");
    });

    await step(run, "a seek made while the WebM is still loading in its export-video node lands", async () => {
      const video = `[data-node-type="exportVideoNode"] video[data-video-source="${refs[1]}"]`;
      await main.armSeek(video, 3);
      await main.click('[data-testid="asset-library"] [role="tab"]', { text: "视频片段", exact: true });
      await main.click('[data-testid="asset-library"] [data-asset-id="media-1"] button', { text: "放到画布", exact: true });
      const landed = await main.seekLanded(video, 3, MEDIA_STEP);
      assert.ok(landed.readyAtSeek < 2, `the seek was made with the video loaded already (ready state ${landed.readyAtSeek})`);
      assert.ok(Math.abs(landed.at - 3) < 0.3 && landed.duration > 3.5, `landed at ${landed.at} of ${landed.duration}`);
      assert.match(landed.src, MEDIA_SERVER);
    });

    await step(run, "large videos held paused on the page keep no new player waiting", async () => {
      const held = await driver.run("main", "holdLargeVideos", [large.slice(0, 8), MEDIA_STEP]);
      const addresses = [...held, ...(await driver.run("main", "holdLargeVideos", [large.slice(8), MEDIA_STEP]))];
      // The web view opens six connections to a port: more paused players than that on one would hold them all.
      const perPort = {};
      for (const address of addresses) perPort[new URL(address).port] = (perPort[new URL(address).port] ?? 0) + 1;
      assert.ok(Math.max(...Object.values(perPort)) <= 6, `the nine videos' players per port: ${JSON.stringify(perPort)}`);
      playsAndSeeks(await main.playMedia(`video[data-held-video="${basename(large[8])}"]`, MEDIA_STEP), "a large video beside eight held ones");
    });

    await step(run, "a video chosen in an upload node is stored byte for byte", async () => {
      await addNode(main, "uploadVideoNode");
      await driver.run("main", "chooseFileIn", ["uploadVideoNode", uploadFile, UPLOAD.name, "video/mp4"]);
      let entry;
      await eventually(async () => {
        const assets = await main.invoke("list_project_assets", { projectId });
        entry = assets.find((asset) => JSON.parse(asset.dataJson).originalFileName === UPLOAD.name);
        return entry !== undefined;
      }, STEP_MS, "the uploaded video's library entry");
      const url = await main.invoke("get_video_file_url", { fileRef: JSON.parse(entry.dataJson).fileRef });
      const stored = readFileSync(url.startsWith("file:") ? fileURLToPath(url) : url);
      const chosen = readFileSync(uploadFile);
      assert.ok(chosen.length > 6 * 1024 * 1024, `the fixture is ${chosen.length} bytes, too few to need several parts`);
      assert.ok(stored.equals(chosen), `the stored file (${stored.length} bytes) differs from the chosen one (${chosen.length} bytes)`);
    });

    await step(run, "在文件夹中显示 shows the MP4 saved to Downloads, opens the folder once the file is gone, and says when that is gone too", async () => {
      const press = (label) => driver.run("main", "clickInVideoNode", ["exportVideoNode", refs[0], label]);
      const says = (role) => driver.run("main", "videoNodeSays", ["exportVideoNode", refs[0], role]);
      await press("保存到下载");
      const status = await eventually(async () => (await says("status"))?.startsWith("已保存到 ") && (await says("status")), STEP_MS, "the video saved");
      const saved = status.slice("已保存到 ".length);
      const downloads = dirname(saved);
      assert.ok(existsSync(saved) && downloads.startsWith(env.HOME), saved);
      await press("在文件夹中显示");
      await eventually(() => openedFolders().length === 1, STEP_MS, "the saved video's folder opened");
      // The file gone: it cannot be shown, and its folder is opened instead.
      renameSync(saved, `${saved}.moved`);
      await press("在文件夹中显示");
      await eventually(() => openedFolders().length === 2, STEP_MS, "the folder opened without the file");
      assert.deepEqual(openedFolders(), [downloads, downloads]);
      // The folder gone as well: the opener's failure is the node's.
      renameSync(downloads, `${downloads}.moved`);
      await press("在文件夹中显示");
      const failure = await eventually(() => says("alert"), STEP_MS, "the node's failure");
      assert.ok(failure.includes(`找不到 ${downloads}`), failure);
      assert.equal(openedFolders().length, 2);
    });

    await step(run, "closing the window ends the program", async () => {
      void main.invoke("plugin:window|close", { label: "main" }).catch(() => undefined);
      assert.equal(await window.stop(), 0);
    });
  } finally {
    window.kill();
    await driver.close();
    await display.stop();
    relay.stop();
  }
});
