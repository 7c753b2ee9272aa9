// What the desks' benchmarks share: the built front end served as the program serves it (beside three.js's
// and the splat renderer's own modules for the bare page, and documents the benchmark makes), headless
// Chromium drawing as fast as it can, a page's frame time measured by its own animation frames, ours and
// the bare page's taken in turns, and the one JSON line of figures that bench/report.py reads.

import { existsSync, readFileSync, statSync } from "node:fs";
import http from "node:http";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const frontend = join(here, "..", "..", "frontend");
export const dist = join(frontend, "dist");
const { chromium } = await import(join(frontend, "node_modules", "playwright-core", "index.mjs"));
const { CHROMIUM_ARGS } = await import(join(frontend, "e2e", "programs.mjs"));

/** The smoke pass (CI): small content, short measurements, one turn each. */
export const smoke = process.argv.includes("--smoke");
export const ROUNDS = smoke ? 1 : 3;
/** The desks' windows open at 1400 × 900; the smoke pass draws less. */
export const VIEWPORT = smoke ? { width: 960, height: 600 } : { width: 1400, height: 900 };

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".png": "image/png", ".wasm": "application/wasm" };

/**
 * dist/ at the root, the bare page under /bench-desks/, three.js under /bench-three/ and
 * /bench-three-addons/, the splat renderer under /bench-spark/, and `documents` (path → bytes or text).
 */
export function serve(documents = {}) {
  const roots = [
    ["/bench-three/", join(frontend, "node_modules", "three", "build")],
    ["/bench-three-addons/", join(frontend, "node_modules", "three", "examples", "jsm")],
    ["/bench-spark/", join(frontend, "node_modules", "@sparkjsdev", "spark", "dist")],
    ["/bench-desks/", here],
    ["/", dist],
  ];
  const server = http.createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (documents[path] !== undefined) {
      response.writeHead(200, { "content-type": path.endsWith(".json") ? "application/json" : "application/octet-stream" });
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
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` })));
}

/** Headless Chromium with WebGL2 on SwiftShader, drawing frames as fast as the page can, not at the display's rate. */
export function launch() {
  return chromium.launch({
    executablePath: process.env.TARNIS_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [...CHROMIUM_ARGS, "--disable-gpu-vsync", "--disable-frame-rate-limit"],
  });
}

/** The mean time between frames over `ms`, measured by the page's own animation frames. */
export function frameTime(page, ms) {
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

/** The size of a canvas on the page, for the bare page to draw the same number of pixels. */
export function canvasSize(page, testId) {
  return page.evaluate((id) => {
    const rect = document.querySelector(`canvas[data-testid="${id}"]`).getBoundingClientRect();
    return { w: Math.round(rect.width), h: Math.round(rect.height) };
  }, testId);
}

/**
 * The bare page drawing `content` (see bare.js) on a canvas of `size`, ready and drawing; `documents` is
 * what `serve` was given.
 */
export async function openBare(context, origin, documents, content, size, timeout = 600_000) {
  documents["/bench/bare.json"] = JSON.stringify(content);
  const page = await context.newPage();
  page.setDefaultTimeout(timeout);
  await page.goto(`${origin}/bench-desks/bare.html?w=${size.w}&h=${size.h}`);
  await page.waitForFunction(() => window.benchReady === true, null, { timeout });
  return page;
}

/**
 * Frame times of two pages measured in turns (`rounds` each, `ms` a turn, the other page in the
 * background), so that a load on the machine that comes and goes weighs on both sides alike; the
 * median turn of each. `before` runs before each of the first page's turns (to start its motion again).
 */
export async function inTurns(ours, theirs, { ms, rounds = 3, before = async () => {} }) {
  const times = { ours: [], theirs: [] };
  for (let round = 0; round < rounds; round++) {
    await ours.bringToFront();
    await before();
    await frameTime(ours, 200);
    times.ours.push(await frameTime(ours, ms));
    await theirs.bringToFront();
    await frameTime(theirs, 200);
    times.theirs.push(await frameTime(theirs, ms));
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  return { ms: median(times.ours), bareMs: median(times.theirs) };
}

/** Prints the benchmark's figures as the one JSON line bench/report.py reads. */
export function printFigures(figures) {
  console.log(JSON.stringify(figures));
}
