#!/usr/bin/env node
// The main canvas at the large-project size, in headless Chromium through browser mode: a project of
// 400 nodes of the common types, each showing a picture, with a history just under the 1,500,000
// characters still restored. Times opening it (click to the first frame with the nodes in view drawn), the frame
// time while dragging and zooming it, and an edit until its save reaches the back end; beside a bare
// React Flow page in the same browser with as many default nodes, each showing one picture of the same
// size. Prints one JSON line.
// Usage: node bench/canvas.mjs BUILD_DIR [--smoke]   (BUILD_DIR holds tarnis-headless and fake-relay; the
//        front end served is frontend/dist, built beforehand)

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [buildArg, ...flags] = process.argv.slice(2);
const smoke = flags.includes("--smoke");
process.env.TARNIS_BUILD_DIR = resolve(buildArg ?? "build-bench") + "/";
const root = new URL("..", import.meta.url).pathname;
const frontend = join(root, "frontend");

const { Headless, freshFolders, openMainPage, playwrightSteps, signIn, startFakeRelay, watchPage } = await import(
  join(frontend, "e2e/programs.mjs")
);
const esbuild = await import(join(frontend, "node_modules/esbuild/lib/main.js"));
const { largeProjectRecord, picture } = await import("./canvas/large-project.mjs");
const { msUntilNodesDrawn, panAndZoomFrameTimes } = await import("./canvas/in-page.mjs");

const NODES = smoke ? 6 : 400;
const HISTORY_CHARS = smoke ? 20_000 : 1_500_000;
const FRAMES = smoke ? 10 : 120;
const PROJECT_ID = "large-canvas";
// Frames as fast as the page can draw them, so a frame's time is its work and not the display's pace.
const FRAME_AS_FAST_AS_DRAWN = ["--disable-frame-rate-limit", "--disable-gpu-vsync"];

function must(reply, what) {
  if (!reply.ok) throw new Error(`${what}: ${JSON.stringify(reply.error)}`);
  return reply.value;
}

// The bare page, bundled from bare-page.jsx with the front end's own React and React Flow, and the
// pictures, served on 127.0.0.1.
async function serveBarePage(imagePaths) {
  const built = await esbuild.build({
    entryPoints: [join(root, "bench/canvas/bare-page.jsx")],
    bundle: true,
    write: false,
    format: "esm",
    jsx: "automatic",
    minify: true,
    define: { "process.env.NODE_ENV": '"production"' },
    nodePaths: [join(frontend, "node_modules")],
    outdir: "/out",
    logLevel: "warning",
  });
  const files = new Map(built.outputFiles.map((file) => [`/${file.path.split("/").pop()}`, file.contents]));
  const { readFileSync } = await import("node:fs");
  const server = http.createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    if (path === "/") {
      response.writeHead(200, { "Content-Type": "text/html" });
      return response.end(
        '<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="/bare-page.css"><body style="margin:0"><div id="root"></div><script type="module" src="/bare-page.js"></script>',
      );
    }
    if (path === "/images.json") {
      response.writeHead(200, { "Content-Type": "application/json" });
      return response.end(JSON.stringify(imagePaths.map((_, i) => `/image/${i}.png`)));
    }
    const image = path.match(/^\/image\/(\d+)\.png$/);
    if (image) {
      response.writeHead(200, { "Content-Type": "image/png" });
      return response.end(readFileSync(imagePaths[Number(image[1])]));
    }
    const file = files.get(path);
    if (!file) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { "Content-Type": path.endsWith(".css") ? "text/css" : "text/javascript" });
    response.end(file);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { url: `http://127.0.0.1:${server.address().port}/?images=/images.json`, stop: () => server.close() };
}

// The time from one typed character in a node's prompt until the save of the project reaches the back end
// (the request leaves the page) and until it is answered.
async function editToSave(page) {
  const prompt = page.locator('[data-node-type="imageNode"] textarea').first();
  await prompt.click();
  // Nothing else in flight: the edit's save is the next one.
  await page.waitForTimeout(1500);
  const saved = new Promise((done) => {
    const sent = {};
    const onRequest = (request) => {
      if (request.method() === "POST" && request.postData()?.includes('"cmd":"upsert_project_record"')) sent[request.url()] = Date.now();
    };
    const onFinished = (request) => {
      const at = sent[request.url()];
      if (at === undefined) return;
      page.off("request", onRequest);
      page.off("requestfinished", onFinished);
      done({ sentAt: at, answeredAt: Date.now() });
    };
    page.on("request", onRequest);
    page.on("requestfinished", onFinished);
  });
  const editedAt = Date.now();
  await page.keyboard.press("x");
  const { sentAt, answeredAt } = await saved;
  return { reachedMs: sentAt - editedAt, answeredMs: answeredAt - editedAt };
}

const folders = freshFolders();
const lines = [];
const relay = await startFakeRelay(folders.env);
const headless = await Headless.start(folders.env, ["--relay-url", relay.url, "--front-end", join(frontend, "dist")]);
let browser;
let bare;
const results = { nodes: NODES };
try {
  const images = [];
  for (let i = 0; i < NODES; i += 1) {
    const bytes = [...picture(i)];
    images.push(must(await headless.invoke("persist_image_binary", { bytes, extension: "png", projectRoot: null, projectId: PROJECT_ID }), "store a picture"));
  }
  const record = largeProjectRecord(PROJECT_ID, images, HISTORY_CHARS);
  results.historyChars = record.historyJson.length;
  must(await headless.invoke("upsert_project_record", { record }), "save the project");

  const opened = await openMainPage(headless, folders.profile, lines, FRAME_AS_FAST_AS_DRAWN);
  browser = opened.context;
  const page = opened.page;
  await signIn(playwrightSteps(page));
  await page.locator(`[data-project-id="${PROJECT_ID}"] button`).first().waitFor();
  // The canvas draws the nodes in view; the bare page draws every one.
  results.openMs = await page.evaluate(msUntilNodesDrawn, [1, `[data-project-id="${PROJECT_ID}"] button`]);
  results.nodesDrawn = await page.locator(".react-flow__node").count();
  results.frames = await page.evaluate(panAndZoomFrameTimes, FRAMES);
  Object.assign(results, await editToSave(page));

  bare = await serveBarePage(images);
  const barePage = await browser.newPage();
  watchPage(barePage, lines, "bare:");
  await barePage.goto(bare.url);
  results.bareOpenMs = await barePage.evaluate(msUntilNodesDrawn, [NODES, null]);
  results.bareFrames = await barePage.evaluate(panAndZoomFrameTimes, FRAMES);
} catch (error) {
  results.error = `${error.message}\n${lines.slice(-20).join("\n")}`;
} finally {
  await browser?.close();
  bare?.stop();
  await headless.stop();
  relay.stop();
  rmSync(folders.root, { recursive: true, force: true });
}
console.log(JSON.stringify(results));
process.exit(results.error ? 1 : 0);
