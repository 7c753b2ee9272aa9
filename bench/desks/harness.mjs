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
// TARNIS_BENCH_DIST: another build of the front end (an earlier one, for the figures before a change).
export const dist = process.env.TARNIS_BENCH_DIST ?? join(frontend, "dist");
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

/**
 * Holds a page's animation frames while the other side of a comparison is measured: headless Chromium
 * keeps drawing pages that are not in front, and the two would share the machine's time. Runs in every
 * page of a benchmark's context, ours and the bare one alike; a frame held is drawn when let go. Also
 * counts the page's WebGL draw calls (`__benchDraws`), so that a frame in which the page drew nothing is
 * told from one it drew.
 */
function frameGate() {
  const request = window.requestAnimationFrame.bind(window);
  let held = null;
  window.requestAnimationFrame = (callback) => request((now) => (held ? held.push(callback) : callback(now)));
  window.__benchHold = (on) => {
    if (on) return void (held ??= []);
    const waiting = held ?? [];
    held = null;
    for (const callback of waiting) window.requestAnimationFrame(callback);
  };
  window.__benchDraws = 0;
  for (const proto of [window.WebGL2RenderingContext?.prototype, window.WebGLRenderingContext?.prototype]) {
    for (const name of ["drawArrays", "drawElements", "drawArraysInstanced", "drawElementsInstanced", "drawRangeElements"]) {
      const original = proto?.[name];
      if (typeof original !== "function") continue;
      proto[name] = function (...args) {
        window.__benchDraws++;
        return original.apply(this, args);
      };
    }
  }
}

/** A browser context for a benchmark's pages, each with the frame gate that taking turns needs. */
export async function benchContext(browser, options) {
  const context = await browser.newContext(options);
  // Pages drawn in software on a loaded machine (the test run's smoke pass beside every other test) can take
  // minutes to settle; a step's wait only catches a page that never does.
  context.setDefaultTimeout(600_000);
  await context.addInitScript(frameGate);
  return context;
}

/** Headless Chromium with WebGL2 on SwiftShader, drawing frames as fast as the page can, not at the display's rate. */
export function launch() {
  return chromium.launch({
    executablePath: process.env.TARNIS_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [...CHROMIUM_ARGS, "--disable-gpu-vsync", "--disable-frame-rate-limit"],
  });
}

/**
 * A page's frames over `ms` and until it has drawn at least `minFrames` (a scene that takes seconds a frame
 * is measured over whole frames), by its own animation frames: how many there were, how many the page drew
 * in (made a draw call on WebGL), the mean time of those alone, and the mean pixels of `canvas` (a
 * selector) in them. A page that keeps not drawing ends the measurement after `minFrames` empty frames.
 */
export function frameTime(page, ms, { minFrames = 1, canvas = "canvas" } = {}) {
  return page.evaluate(
    ([ms, minFrames, selector]) =>
      new Promise((resolve) => {
        const target = document.querySelector(selector);
        let start = 0;
        let last = 0;
        let draws = 0;
        const turn = { frames: 0, drawn: 0, timedMs: 0, pixels: 0 };
        const tick = (now) => {
          if (start === 0) {
            start = last = now;
            draws = window.__benchDraws;
            return requestAnimationFrame(tick);
          }
          turn.frames++;
          if (window.__benchDraws > draws) {
            turn.drawn++;
            turn.timedMs += now - last;
            turn.pixels += target.width * target.height;
          }
          draws = window.__benchDraws;
          last = now;
          if (now - start < ms || (turn.drawn < minFrames && turn.frames - turn.drawn < minFrames)) return requestAnimationFrame(tick);
          resolve({ frames: turn.frames, drawn: turn.drawn, ms: turn.drawn ? turn.timedMs / turn.drawn : null, pixels: turn.drawn ? turn.pixels / turn.drawn : 0 });
        };
        requestAnimationFrame(tick);
      }),
    [ms, minFrames, canvas],
  );
}

/**
 * Keeps a page's scene playing for as long as it is measured: whenever a control matching `selector` is
 * enabled and says `idle` (the scene ran out, or has not started), it is clicked, as a user would start it
 * again.
 */
export function keepPlaying(page, selector, idle) {
  return page.evaluate(
    ([selector, idle]) => {
      const again = () => {
        const control = [...document.querySelectorAll(selector)].find((c) => !c.disabled && c.textContent.trim() === idle);
        control?.click();
      };
      new MutationObserver(again).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      again();
    },
    [selector, idle],
  );
}

/** The size of a canvas on the page, for the bare page to draw the same number of pixels. */
/**
 * Waits until the page's network has been quiet for half a second, so that model loads stay out of what is
 * timed next. On a machine too busy for that within two minutes it carries on: the desks' exports wait
 * for their own loads, so only the figure, not the road, depends on it.
 */
export async function networkQuiet(page) {
  await page.waitForLoadState("networkidle", { timeout: 120_000 }).catch(() => console.error("the network did not fall quiet within two minutes; carrying on"));
}

export function canvasSize(page, testId) {
  return page.evaluate((id) => {
    const rect = document.querySelector(`canvas[data-testid="${id}"]`).getBoundingClientRect();
    return { w: Math.round(rect.width), h: Math.round(rect.height) };
  }, testId);
}

/**
 * The bare page drawing `content` (see bare.js) on a canvas of `size`, once it has drawn a frame;
 * `documents` is what `serve` was given.
 */
export async function openBare(context, origin, documents, content, size, timeout = 600_000) {
  documents["/bench/bare.json"] = JSON.stringify(content);
  const page = await context.newPage();
  page.setDefaultTimeout(timeout);
  await page.goto(`${origin}/bench-desks/bare.html?w=${size.w}&h=${size.h}`);
  await page.waitForFunction(() => window.benchFrames > 0, null, { timeout });
  return page;
}

// Enough frames a turn that one frame a scene takes to start again leaves nine in ten drawn.
const MIN_FRAMES = 10;

/**
 * Frame times of two pages (made in a `benchContext`) measured in turns: `rounds` each, `ms` and at least
 * MIN_FRAMES drawn frames a turn, the other page's frames held meanwhile; so a load on the machine that comes
 * and goes weighs on both sides alike. `canvas` is our page's view (a selector); the bare page has one.
 *
 * Like for like, our view draws all its pixels every frame (`data-full-frames`). With `lowered` it draws at
 * its lower cost while its camera moves, and the bare page then draws the pixels ours drew in its turn
 * before, casting shadows as seldom as ours.
 *
 * Gives the median turn of each side (its time a drawn frame) and, over all turns, the frames each side
 * had, the frames it drew in, and its mean pixels a drawn frame.
 */
export async function inTurns(ours, theirs, { ms, rounds = 3, canvas, lowered = false }) {
  const hold = (page, on) => page.evaluate((on) => window.__benchHold(on), on);
  await ours.evaluate(
    ([selector, full]) => {
      const view = document.querySelector(selector);
      if (full) view.dataset.fullFrames = "";
      else delete view.dataset.fullFrames;
    },
    [canvas, !lowered],
  );
  const sides = [
    { page: ours, canvas, turns: [] },
    { page: theirs, canvas: "canvas", turns: [] },
  ];
  for (let round = 0; round < rounds; round++) {
    for (const [i, side] of sides.entries()) {
      await hold(sides[1 - i].page, true);
      await hold(side.page, false);
      await side.page.bringToFront();
      if (i === 1) {
        const pixels = lowered ? sides[0].turns.at(-1).pixels : null;
        await theirs.evaluate((pixels) => window.benchLowered(pixels), pixels);
      }
      await frameTime(side.page, 200, { canvas: side.canvas });
      side.turns.push(await frameTime(side.page, ms, { minFrames: MIN_FRAMES, canvas: side.canvas }));
    }
  }
  for (const side of sides) await hold(side.page, false);
  const median = (list) => [...list].sort((a, b) => (a ?? Infinity) - (b ?? Infinity))[Math.floor(list.length / 2)];
  const total = (turns) => {
    const drawn = turns.reduce((sum, turn) => sum + turn.drawn, 0);
    return {
      frames: turns.reduce((sum, turn) => sum + turn.frames, 0),
      drawn,
      pixels: drawn ? Math.round(turns.reduce((sum, turn) => sum + turn.pixels * turn.drawn, 0) / drawn) : 0,
    };
  };
  return {
    ms: median(sides[0].turns.map((turn) => turn.ms)),
    bareMs: median(sides[1].turns.map((turn) => turn.ms)),
    ours: total(sides[0].turns),
    bare: total(sides[1].turns),
    turns: { ours: sides[0].turns.map((turn) => turn.ms), bare: sides[1].turns.map((turn) => turn.ms) },
  };
}

/** A screenshot of a page into the folder BENCH_SHOTS names, when it does: to see both sides drew the same. */
export async function shot(page, name) {
  if (process.env.BENCH_SHOTS) await page.screenshot({ path: `${process.env.BENCH_SHOTS}/${name}.png`, timeout: 600_000 });
}

/** Prints the benchmark's figures as the one JSON line bench/report.py reads. */
export function printFigures(figures) {
  console.log(JSON.stringify(figures));
}
