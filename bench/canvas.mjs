#!/usr/bin/env node
// The main canvas at the large-project size, in headless Chromium through browser mode: a project of
// 400 nodes of the common types, each showing a picture, with a history just under the 1,500,000
// characters still restored. Times opening it (click to the first frame with every node drawn), the frame
// time while dragging and zooming it, and an edit until its save reaches the back end; beside a bare
// React Flow page in the same browser with as many default nodes, each showing one picture of the same
// size. Prints one JSON line.
// Usage: node bench/canvas.mjs BUILD_DIR [--smoke]   (BUILD_DIR holds tarnis-headless and fake-relay; the
//        front end served is frontend/dist, built beforehand)

import { readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { e2e, frontend, root, smoke, startBackEnd } from "./e2e-run.mjs";

const { freshFolders, openMainPage, playwrightSteps, recordCalls, signIn, watchPage } = e2e;
const esbuild = await import(join(frontend, "node_modules/esbuild/lib/main.js"));
const { arrivalInLog, storeLargeProject } = await import("./canvas/large-project.mjs");
const { msUntilNodesDrawn, panAndZoomFrameTimes, watchNextSave } = await import("./canvas/in-page.mjs");
const { medianOfRounds } = await import("./canvas/rounds.mjs");

const NODES = smoke ? 6 : 400;
const HISTORY_CHARS = smoke ? 20_000 : 1_500_000;
const FRAMES = smoke ? 10 : 60;
const ROUNDS = smoke ? 1 : 5;
const PROJECT_ID = "large-canvas";
// Frames as fast as the page can draw them, so a frame's time is its work and not the display's pace.
const FRAME_AS_FAST_AS_DRAWN = ["--disable-frame-rate-limit", "--disable-gpu-vsync"];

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

// The time from one typed character in a node's prompt until the save of the project leaves the page,
// reaches the back end (the bridge traces each invoke as it arrives) and is answered. The page's calls,
// kept by recordCalls, go through the browser's shared worker, out of sight of the page's request events.
async function editToSave(page, headless) {
  const prompt = page.locator('[data-node-type="imageNode"] textarea').first();
  await prompt.click();
  // Nothing else in flight: the edit's save is the next one.
  await page.waitForTimeout(1500);
  await page.evaluate(watchNextSave);
  await page.keyboard.press("x");
  const { keyEpochMs, postedMs, answeredMs } = await page.evaluate(() => window.__benchSave);
  const arrival = arrivalInLog(headless.stderr, "upsert_project_record", keyEpochMs);
  if (arrival === undefined) throw new Error("the back end traced no save after the edit");
  return { postedMs, reachedMs: arrival - keyEpochMs, answeredMs };
}

const folders = freshFolders();
const lines = [];
// The bridge traces each invoke as it arrives: when the edit's save reached the back end.
const traced = { ...folders.env, NO_COLOR: "1", TARNIS_LOG: "info,app_lib=debug,framework::browser=trace" };
const { relay, headless } = await startBackEnd(folders, traced);
let browser;
let bare;
const results = { nodes: NODES };
try {
  const { images, record } = await storeLargeProject((cmd, args) => headless.invoke(cmd, args), PROJECT_ID, NODES, HISTORY_CHARS);
  results.historyChars = record.historyJson.length;

  const opened = await openMainPage(headless, folders.profile, lines, {
    prepare: recordCalls,
    extraArgs: FRAME_AS_FAST_AS_DRAWN,
  });
  browser = opened.context;
  const page = opened.page;
  await signIn(playwrightSteps(page));
  await page.locator(`[data-project-id="${PROJECT_ID}"] button`).first().waitFor();
  results.openMs = await page.evaluate(msUntilNodesDrawn, [NODES, `[data-project-id="${PROJECT_ID}"] button`]);
  results.nodesDrawn = await page.locator(".react-flow__node").count();
  Object.assign(results, await editToSave(page, headless));

  bare = await serveBarePage(images);
  const barePage = await browser.newPage();
  watchPage(barePage, lines, "bare:");
  await barePage.goto(bare.url);
  results.bareOpenMs = await barePage.evaluate(msUntilNodesDrawn, [NODES, null]);

  // Frame times in rounds taken in turn on the two pages, so that a machine whose load changes meanwhile
  // weighs on both alike; each figure is the median of the rounds'.
  const rounds = { ours: [], bare: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const [name, target] of [["ours", page], ["bare", barePage]]) {
      await target.bringToFront();
      rounds[name].push(await target.evaluate(panAndZoomFrameTimes, FRAMES));
    }
  }
  results.frames = medianOfRounds(rounds.ours);
  results.bareFrames = medianOfRounds(rounds.bare);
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
