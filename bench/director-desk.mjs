#!/usr/bin/env node
// The 3D director desk with ten figures posed and playing clips, in headless Chromium (WebGL2 on
// SwiftShader), beside bare three.js drawing the same skinned mannequins with the same renderer settings
// in the same browser; and how long the pose studio takes to make its pose reference. Prints one JSON
// line.
//
// Usage: director-desk.mjs [--smoke]   (the smoke pass uses two figures and short measurements)

import { existsSync, readFileSync, statSync } from "node:fs";
import http from "node:http";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "..", "frontend");
const dist = join(frontend, "dist");
const smoke = process.argv.includes("--smoke");
const { chromium } = await import(join(frontend, "node_modules", "playwright-core", "index.mjs"));
const { CHROMIUM_ARGS } = await import(join(frontend, "e2e", "programs.mjs"));

const FIGURES = smoke ? 2 : 10;
const PEOPLE = smoke ? 1 : 4;
const MEASURE_MS = smoke ? 800 : 5_000;
const REFERENCES = smoke ? 2 : 10;
const VIEWPORT = smoke ? { width: 960, height: 600 } : { width: 1400, height: 900 };
const CLIPS = ["walk", "run", "idle"];
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json" };

/** The desk's scene: figures in two rows, each holding a pose and playing a clip, one camera. */
function scene(count) {
  const characters = Array.from({ length: count }, (_, i) => ({
    id: `c${i}`,
    name: `人偶 ${i + 1}`,
    figure: { kind: "kit", id: "mannequin-tall", color: "#3b82f6" },
    position: [((i % 5) - 2) * 1.1, 0, i < 5 ? -1 : 1],
    yaw: (i * 37) % 360,
    pose: { joints: { rightUpperArm: [0, 0, -0.5, 0.866] } },
    clip: CLIPS[i % CLIPS.length],
  }));
  return {
    version: 1,
    characters,
    props: [],
    cameras: [{ id: "k1", name: "机位 1", position: [0, 1.6, 6], target: [0, 1.1, 0], focalLength: 35 }],
    environment: { sky: "day", fog: 0, ambient: 0.55, sun: 0.8 },
  };
}

/** dist/ as the program serves it, the bare page, three.js's own modules, and the benchmark's scene. */
function serve(documents) {
  const roots = [
    ["/bench-three/", join(frontend, "node_modules", "three", "build")],
    ["/bench-three-addons/", join(frontend, "node_modules", "three", "examples", "jsm")],
    ["/bench-director-desk/", join(here, "director-desk")],
    ["/", dist],
  ];
  const server = http.createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (documents[path]) {
      response.writeHead(200, { "content-type": "application/json" });
      return response.end(documents[path]);
    }
    for (const [prefix, root] of roots) {
      if (!path.startsWith(prefix)) continue;
      const file = normalize(join(root, path.slice(prefix.length)));
      if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) break;
      response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      return response.end(readFileSync(file));
    }
    response.writeHead(404);
    response.end();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

/** The mean time between frames over `ms`, measured by the page's own animation frames. */
function frameTime(page, ms) {
  return page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const start = performance.now();
        let frames = 0;
        const tick = (now) => {
          frames++;
          if (now - start < ms) requestAnimationFrame(tick);
          else resolve((now - start) / frames);
        };
        requestAnimationFrame(tick);
      }),
    ms,
  );
}

async function desk(context, origin, doc) {
  const page = await context.newPage();
  await page.addInitScript((text) => localStorage.setItem("tarnis.director-desk.scene.v1", text), doc);
  await page.goto(`${origin}/director-desk/index.html`);
  await page.locator('[data-testid="desk3d"][data-ready="true"]').waitFor({ timeout: 120_000 });
  await frameTime(page, 500);
  const ms = await frameTime(page, MEASURE_MS);
  const size = await page.evaluate(() => {
    const rect = document.querySelector('canvas[data-testid="desk3d-canvas"]').getBoundingClientRect();
    return { w: Math.round(rect.width), h: Math.round(rect.height) };
  });
  await page.close();
  return { ms, size };
}

async function bare(context, origin, size) {
  const page = await context.newPage();
  await page.goto(`${origin}/bench-director-desk/bare.html?w=${size.w}&h=${size.h}`);
  await page.waitForFunction(() => window.benchReady === true, null, { timeout: 120_000 });
  await frameTime(page, 500);
  const ms = await frameTime(page, MEASURE_MS);
  await page.close();
  return ms;
}

/** The pose studio with `people` figures: the mean time of making its pose reference. */
async function poseReference(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/pose-studio/editor/freepose.html`);
  await page.locator('[data-testid="pose-editor"][data-people="1"]').waitFor({ timeout: 60_000 });
  for (let i = 1; i < PEOPLE; i++) await page.getByRole("button", { name: "添加高个人物" }).click();
  await page.locator(`[data-testid="pose-editor"][data-people="${PEOPLE}"]`).waitFor();
  await page.waitForLoadState("networkidle");
  for (let i = 0; i < REFERENCES; i++) await page.getByRole("button", { name: "下载姿势图" }).click();
  const ms = await page.evaluate(() => {
    const runs = performance.getEntriesByName("pose-reference");
    return runs.reduce((sum, run) => sum + run.duration, 0) / runs.length;
  });
  await page.close();
  return ms;
}

const doc = JSON.stringify(scene(FIGURES));
const server = await serve({ "/bench/scene.json": doc });
const origin = `http://127.0.0.1:${server.address().port}`;
// Frames as fast as the page can draw them, not at the display's rate.
const browser = await chromium.launch({
  executablePath: process.env.TARNIS_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: [...CHROMIUM_ARGS, "--disable-gpu-vsync", "--disable-frame-rate-limit"],
});
const context = await browser.newContext({ viewport: VIEWPORT, acceptDownloads: false });
try {
  const ours = await desk(context, origin, doc);
  const theirs = await bare(context, origin, ours.size);
  const reference = await poseReference(context, origin);
  console.log(JSON.stringify({ figures: FIGURES, desk_ms: ours.ms, bare_ms: theirs, view: ours.size, people: PEOPLE, pose_reference_ms: reference }));
} finally {
  await browser.close();
  server.close();
}
