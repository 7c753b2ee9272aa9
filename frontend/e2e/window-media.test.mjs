// Video and audio in the real window (tarnis-vastrel's WebKitGTK window under a virtual display): an MP4
// (H.264), a WebM (VP8), a WAV and an MP3 filed in a project play on the asset library's cards and in the
// nodes placed from it, past their first second, and seek to their middle. WebKitGTK's player cannot read
// the asset scheme, so they come from the program's media server; pictures keep the scheme.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { STEP_MS, buildDir, createProject, eventually, freshFolders, outputDir, programWithSidecars, sidecarPorts, signIn, startFakeRelay } from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { PageDriver, agentPathIn, haveDisplayServer, screenshot, spread, startDisplay, startWindowProgram } from "./road/window.mjs";

// Four seconds of each, made with GStreamer's own elements (scripts/setup installs them).
const FIXTURES = [
  { name: "雨夜.mp4", type: "video/mp4", kind: "video", pipeline: "videotestsrc num-buffers=120 ! video/x-raw,width=320,height=240,framerate=30/1 ! x264enc ! h264parse ! mp4mux faststart=true" },
  { name: "追逐.webm", type: "video/webm", kind: "video", pipeline: "videotestsrc num-buffers=120 ! video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc deadline=1 ! webmmux" },
  { name: "旁白.wav", type: "audio/wav", kind: "audio", pipeline: "audiotestsrc num-buffers=180 ! audio/x-raw,rate=44100,channels=1 ! wavenc" },
  { name: "配乐.mp3", type: "audio/mpeg", kind: "audio", pipeline: "audiotestsrc num-buffers=180 ! audio/x-raw,rate=44100,channels=2 ! lamemp3enc ! xingmux ! id3v2mux" },
];

function makeFixture(dir, fixture) {
  const path = join(dir, fixture.name);
  const run = spawnSync("gst-launch-1.0", ["-q", ...fixture.pipeline.split(" "), "!", "filesink", `location=${path}`], { encoding: "utf8", timeout: 120_000 });
  if (run.status !== 0) throw new Error(`gst-launch-1.0 made no ${fixture.name}: ${run.stderr}`);
  return readFileSync(path);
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

const playsAndSeeks = (outcome, what) => {
  assert.ok(outcome.played > 1, `${what} played to ${outcome.played}`);
  assert.ok(Math.abs(outcome.at - outcome.duration / 2) < 0.5, `${what} seeked to ${outcome.at} of ${outcome.duration}`);
  assert.match(outcome.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\//, `${what} from the media server`);
};

test("video and audio play and seek in the real window, on library cards and in nodes placed from it", async (t) => {
  const missing = ["tarnis-vastrel", "fake-relay", "fake-sidecar"].filter((name) => !existsSync(join(buildDir, name)));
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  if (!haveDisplayServer()) return t.skip("needs Xvfb, ImageMagick's import and xwininfo");
  if (spawnSync("sh", ["-c", "command -v gst-launch-1.0"]).status !== 0) return t.skip("needs gst-launch-1.0 for the fixtures");

  const folders = freshFolders();
  const media = join(folders.root, "media");
  mkdirSync(media);
  const bytes = FIXTURES.map((fixture) => makeFixture(media, fixture));
  const ports = await sidecarPorts();
  const env = { ...folders.env, ...ports.env };
  const relay = await startFakeRelay(env);
  const display = await startDisplay();
  const driver = await PageDriver.start();
  const window = startWindowProgram(programWithSidecars(folders.root, "tarnis-vastrel"), {
    env: { ...env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") },
    display: display.display,
    driver,
    relayUrl: relay.url,
    agentPath: agentPathIn(folders.root),
  });
  const main = driver.steps("main");
  const run = {
    main,
    failure: async () => {
      mkdirSync(outputDir, { recursive: true });
      let taken;
      try {
        taken = `screenshot: ${screenshot(display.display, join(outputDir, "window-media.png"))}`;
      } catch (error) {
        taken = `no screenshot: ${error.message}`;
      }
      return `${taken}\n--- program log ---\n${window.log.slice(-30_000)}`;
    },
  };
  try {
    await step(run, "sign in and file the four files in a new project", async () => {
      await eventually(() => driver.seen.has("main"), 180_000, "the main page's driver");
      await signIn(main);
      const projectId = await createProject(main, "影音");
      for (const [index, fixture] of FIXTURES.entries()) await fileInLibrary(main, projectId, fixture, bytes[index]);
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
        playsAndSeeks(await main.playMedia(`${card} ${kind}`), `${fixture.name} on its card`);
      });
    }

    await step(run, "the MP4 plays in the export-video node placed from the library, the MP3 in its audio node", async () => {
      await main.click('[data-testid="asset-library"] [role="tab"]', { text: "视频片段", exact: true });
      await main.click('[data-testid="asset-library"] [data-asset-id="media-0"] button', { text: "放到画布", exact: true });
      playsAndSeeks(await main.playMedia('[data-node-type="exportVideoNode"] video'), "the MP4 in export video");
      await main.click('[data-testid="asset-library"] [role="tab"]', { text: "音色", exact: true });
      await main.click('[data-testid="asset-library"] [data-asset-id="media-3"] button', { text: "放到画布", exact: true });
      playsAndSeeks(await main.playMedia('[data-node-type="audioUploadNode"] audio'), "the MP3 in its audio node");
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
