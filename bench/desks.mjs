#!/usr/bin/env node
// The desks' figures in headless Chromium (WebGL2 on SwiftShader), each beside bare three.js drawing the same
// meshes with the same renderer settings in the same browser: the viewfinder flying along a camera path over
// its blocks, the master desk playing a scene of walking actors. Also each stage page's time from
// navigation to its first drawn frame, and the size of each page's scripts (three.js counted once, as the
// one chunk the pages share). Prints one JSON line.
//
// Usage: desks.mjs [--smoke]   (the smoke pass uses a few blocks and actors and short measurements)

import { readFileSync, existsSync, statSync } from "node:fs";
import http from "node:http";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "..", "frontend");
const dist = join(frontend, "dist");
const smoke = process.argv.includes("--smoke");
const { chromium } = await import(join(frontend, "node_modules", "playwright-core", "index.mjs"));
const { CHROMIUM_ARGS } = await import(join(frontend, "e2e", "programs.mjs"));

const BLOCKS = smoke ? 200 : 20_000;
const ACTORS = smoke ? 2 : 10;
const MEASURE_MS = smoke ? 800 : 4_000;
const PATH_SPEED = 4;
// The desks' windows open at 1400 × 900; the smoke pass draws less.
const VIEWPORT = smoke ? { width: 960, height: 600 } : { width: 1400, height: 900 };
const COLORS = ["#9ca3af", "#ef4444", "#f59e0b", "#22c55e", "#3b82f6", "#a855f7", "#f5f5f4", "#57534e"];

/** A walled town of blocks around the origin, with a camera path circling it. */
function viewfinderScene(count) {
  const blocks = [];
  const side = Math.ceil(Math.sqrt(count / 4));
  for (let i = 0; blocks.length < count; i++) {
    const x = (i % side) - Math.floor(side / 2);
    const z = Math.floor(i / side) % side - Math.floor(side / 2);
    const y = Math.floor(i / (side * side));
    blocks.push({ x: x * 2, y, z: z * 2, color: COLORS[(x * 7 + z * 3 + y) & 7] });
  }
  const radius = side + 8;
  const cameraPath = Array.from({ length: 9 }, (_, i) => {
    const a = (i / 8) * Math.PI * 2;
    return { name: `p${i}`, position: [Math.cos(a) * radius, 12, Math.sin(a) * radius], target: [0, 2, 0] };
  });
  return { format: "tarnis-viewfinder-scene", version: 1, environment: { sky: "day", fog: 0, ambient: 0.5, sun: 0.8 }, blocks, cameras: [], cameraPath };
}

/** One scene of `count` actors walking side by side for a minute, one camera watching them. */
function deskStage(count) {
  const actors = Array.from({ length: count }, (_, i) => ({
    name: `演员${i + 1}`,
    color: COLORS[i % COLORS.length],
    figure: "mannequin-tall",
    keys: [
      { t: 0, position: [(i - count / 2) * 1.1, 0, -6], yaw: 0 },
      { t: 60, position: [(i - count / 2) * 1.1, 0, 54], yaw: 0 },
    ],
  }));
  return {
    format: "tarnis-desk6-stage",
    version: 2,
    name: "bench",
    scenes: [{ name: "walk", duration: 60, actors, cameras: [{ name: "wide", keys: [{ t: 0, position: [0, 5, 14], target: [0, 1, -3], fovDeg: 45 }] }] }],
  };
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".png": "image/png" };

/** dist/ as the program serves it, the bare page, three.js's own modules, and the benchmark's documents. */
function serve(documents) {
  const roots = [
    ["/bench-three/", join(frontend, "node_modules", "three", "build")],
    ["/bench-three-addons/", join(frontend, "node_modules", "three", "examples", "jsm")],
    ["/bench-desks/", join(here, "desks")],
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

async function canvasSize(page, testId) {
  return page.evaluate((id) => {
    const rect = document.querySelector(`canvas[data-testid="${id}"]`).getBoundingClientRect();
    return { w: Math.round(rect.width), h: Math.round(rect.height) };
  }, testId);
}

async function bare(context, origin, query) {
  const page = await context.newPage();
  await page.goto(`${origin}/bench-desks/bare.html?${query}`);
  await page.waitForFunction(() => window.benchReady === true, null, { timeout: 120_000 });
  await frameTime(page, 300);
  const ms = await frameTime(page, MEASURE_MS);
  await page.close();
  return ms;
}

async function viewfinder(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/director.html`);
  await page.waitForSelector('canvas[data-testid="viewfinder-canvas"][data-stage-drawn]');
  await page.getByTestId("viewfinder-import").setInputFiles({ name: "bench.json", mimeType: "application/json", buffer: Buffer.from(documents["/bench/scene.json"]) });
  await page.getByTestId("block-count").filter({ hasText: `${BLOCKS} 个方块` }).waitFor({ timeout: 60_000 });
  await page.getByRole("button", { name: "播放路径" }).click();
  await frameTime(page, 300);
  const ms = await frameTime(page, MEASURE_MS);
  const size = await canvasSize(page, "viewfinder-canvas");
  await page.close();
  return { ms, size };
}

async function masterDesk(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/desk6/index.html`);
  await page.waitForSelector('canvas[data-testid="desk6-canvas"][data-stage-drawn]');
  await page.locator('input[type="file"]').setInputFiles({ name: "bench.json", mimeType: "application/json", buffer: Buffer.from(documents["/bench/stage.json"]) });
  await page.locator('input[aria-label="scene name"]').and(page.locator('[value="walk"]')).waitFor();
  await page.waitForLoadState("networkidle");
  await page.getByTestId("desk6-play").click();
  await frameTime(page, 300);
  const ms = await frameTime(page, MEASURE_MS);
  const size = await canvasSize(page, "desk6-canvas");
  await page.close();
  return { ms, size };
}

/** Milliseconds from navigation to the stage's first drawn frame, in a fresh profile (nothing stored). */
async function firstFrame(browser, origin, path) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  await page.goto(`${origin}${path}`);
  const ms = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = () => performance.getEntriesByName("stage-first-frame")[0];
        const wait = () => (seen() ? resolve(seen().startTime) : setTimeout(wait, 20));
        wait();
      }),
  );
  await context.close();
  return ms;
}

/** Each page's scripts in kB (its module and what it preloads), three.js's shared chunk apart. */
function scriptSizes(pages) {
  const sizes = {};
  let three = 0;
  for (const [name, path] of Object.entries(pages)) {
    const html = readFileSync(join(dist, path), "utf8");
    const scripts = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.js)"/g)].map((m) => m[1]);
    let own = 0;
    for (const script of new Set(scripts)) {
      const bytes = statSync(join(dist, script)).size;
      if (/\/three-[^/]+\.js$/.test(script)) three = bytes;
      else own += bytes;
    }
    sizes[name] = Math.round(own / 102.4) / 10;
  }
  return { pages: sizes, three_kb: Math.round(three / 102.4) / 10 };
}

const documents = {
  "/bench/scene.json": JSON.stringify(viewfinderScene(BLOCKS)),
  "/bench/stage.json": JSON.stringify(deskStage(ACTORS)),
};

const server = await serve(documents);
const origin = `http://127.0.0.1:${server.address().port}`;
// Frames as fast as the page can draw them, not at the display's rate.
const browser = await chromium.launch({
  executablePath: process.env.TARNIS_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: [...CHROMIUM_ARGS, "--disable-gpu-vsync", "--disable-frame-rate-limit"],
});
const context = await browser.newContext({ viewport: VIEWPORT });
try {
  const ours = await viewfinder(context, origin);
  const blocksBare = await bare(context, origin, `mode=blocks&speed=${PATH_SPEED}&w=${ours.size.w}&h=${ours.size.h}`);
  const desk = await masterDesk(context, origin);
  const actorsBare = await bare(context, origin, `mode=actors&w=${desk.size.w}&h=${desk.size.h}`);
  const first = {};
  for (const [name, path] of [["viewfinder", "/director.html"], ["desk6", "/desk6/index.html"], ["kit gallery", "/kit/gallery.html"]]) {
    first[name] = Math.round(await firstFrame(browser, origin, path));
  }
  const scripts = scriptSizes({
    viewfinder: "director.html",
    desk6: "desk6/index.html",
    "kit gallery": "kit/gallery.html",
    "3D desk": "director-desk/index.html",
    previz: "previz/index.html",
    "storyboard desk": "sorn/index.html",
    "storyboard tool": "sorn/storyboard/index.html",
    "motion player": "sorn/motion-player.html",
  });
  console.log(
    JSON.stringify({
      blocks: BLOCKS,
      actors: ACTORS,
      viewfinder_ms: ours.ms,
      viewfinder_bare_ms: blocksBare,
      desk6_ms: desk.ms,
      desk6_bare_ms: actorsBare,
      first_frame_ms: first,
      scripts_kb: scripts.pages,
      three_kb: scripts.three_kb,
    }),
  );
} finally {
  await browser.close();
  server.close();
}
