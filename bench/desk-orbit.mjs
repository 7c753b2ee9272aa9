#!/usr/bin/env node
// Each desk's drawn frames a second while the user moves its camera, in headless Chromium (WebGL2 on
// SwiftShader, as a machine without a graphics card draws) with the view 1280 × 720 pixels: the mouse
// drags the orbiting desks round, the viewfinder flies on held keys. Frames are counted where the page
// draws into WebGL, so a frame the desk skips is not counted. After the move the view rests: its full
// frame is kept as a PNG when asked (BENCH_REST_FRAMES=folder), to compare with another build's.
// Prints one JSON line.
//
// Usage: desk-orbit.mjs [--smoke]   (the smoke pass uses a small view, small content and short moves)

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { benchContext, launch, networkQuiet, printFigures, serve, smoke } from "./desks/harness.mjs";

const VIEW = smoke ? { width: 480, height: 270 } : { width: 1280, height: 720 };
const MOVE_MS = smoke ? 600 : 3_000;
const BLOCKS = smoke ? 200 : 2_000;
const ACTORS = smoke ? 2 : 6;
const MODELS = smoke ? 6 : 40;
const COLORS = ["#9ca3af", "#ef4444", "#f59e0b", "#22c55e", "#3b82f6", "#a855f7", "#f5f5f4", "#57534e"];
const REST_VIEW = { name: "rest", position: [14, 9, 18], target: [0, 1, 0] };

/**
 * Counts the animation frames in which the page drew anything with WebGL (the page's own frames, no more),
 * by the draw calls the bench context counts.
 */
function countDrawnFrames() {
  window.__benchDrawn = 0;
  let counted = -1;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) =>
    request((now) => {
      const draws = window.__benchDraws;
      callback(now);
      if (window.__benchDraws > draws && now !== counted) {
        counted = now;
        window.__benchDrawn++;
      }
    });
}

/** A town of blocks with a saved camera to come to rest at. */
function town(count) {
  const side = Math.ceil(Math.sqrt(count / 2));
  const blocks = [];
  for (let i = 0; blocks.length < count; i++) {
    const x = (i % side) - Math.floor(side / 2);
    const z = (Math.floor(i / side) % side) - Math.floor(side / 2);
    blocks.push({ x: x * 2, y: Math.floor(i / (side * side)), z: z * 2, color: COLORS[(x * 7 + z * 3) & 7] });
  }
  return { format: "tarnis-viewfinder-scene", version: 1, environment: { sky: "day", fog: 0, ambient: 0.5, sun: 0.8 }, blocks, cameras: [REST_VIEW], cameraPath: [] };
}

/** A scene of actors standing in a row, one camera. */
function stage(count) {
  const actors = Array.from({ length: count }, (_, i) => ({
    name: `演员${i + 1}`,
    color: COLORS[i % COLORS.length],
    figure: "mannequin-tall",
    keys: [{ t: 0, position: [(i - count / 2) * 1.2, 0, (i % 2) * 1.5], yaw: i * 30 }],
  }));
  return { format: "tarnis-desk6-stage", version: 2, name: "bench", scenes: [{ name: "row", duration: 5, actors, cameras: [{ name: "wide", keys: [{ t: 0, position: [0, 5, 14], target: [0, 1, 0], fovDeg: 45 }] }] }] };
}

/** A previsualisation set of kit models in rows, as a user's earlier session leaves it. */
function previzSet(manifest, count) {
  const furniture = manifest.models.filter((m) => m.category !== "mannequins");
  const columns = Math.ceil(Math.sqrt(count));
  const items = Array.from({ length: count }, (_, i) => ({
    id: `bench-${i}`,
    source: "kit",
    ref: furniture[i % furniture.length].id,
    name: furniture[i % furniture.length].name,
    position: [((i % columns) - columns / 2) * 2.5, 0, (Math.floor(i / columns) - columns / 2) * 2.5],
    rotation: [0, (i * 37) % 360, 0],
    scale: [1, 1, 1],
  }));
  const camera = { position: [12, 8, 12], orientation: [-0.28, 0.36, 0.11, 0.88], focalMm: 35 };
  return { version: 1, items, camera, keys: [], path: [], pathSpeed: 2, pathLook: "ahead", aim: [0, 1, 0], environment: { sky: "day", fog: 0, ambient: 0.5, sun: 0.8 } };
}

/** Sizes the page so that the desk's canvas is `VIEW`. */
async function fitView(page, testId) {
  const canvas = page.locator(`canvas[data-testid="${testId}"]`);
  for (let i = 0; i < 3; i++) {
    const box = await canvas.boundingBox();
    const size = page.viewportSize();
    if (Math.round(box.width) === VIEW.width && Math.round(box.height) === VIEW.height) return box;
    await page.setViewportSize({ width: size.width + VIEW.width - Math.round(box.width), height: size.height + VIEW.height - Math.round(box.height) });
    await page.waitForTimeout(100);
  }
  return canvas.boundingBox();
}

/** Waits until the view rests: its drawing buffer has all its pixels again and nothing has been drawn for a while. */
async function rested(page, testId) {
  await page.waitForFunction(
    (id) =>
      new Promise((resolve) => {
        const start = window.__benchDrawn;
        const canvas = document.querySelector(`canvas[data-testid="${id}"]`);
        setTimeout(() => resolve(window.__benchDrawn === start && canvas.width === Math.floor(canvas.clientWidth * devicePixelRatio)), 700);
      }),
    testId,
    { polling: 100 },
  );
}

/** Drawn frames a second while `move` runs for MOVE_MS. */
async function framesWhile(page, start, step, stop) {
  await start();
  const before = await page.evaluate(() => [window.__benchDrawn, performance.now()]);
  let i = 0;
  const until = Date.now() + MOVE_MS;
  while (Date.now() < until) await step(i++);
  const after = await page.evaluate(() => [window.__benchDrawn, performance.now()]);
  await stop();
  return ((after[0] - before[0]) * 1000) / (after[1] - before[1]);
}

/**
 * Drags the view round with the mouse, from a point of `box` (fractions), back and forth, as a hand does:
 * the mouse reports where it is 120 times a second whether or not the page has drawn (the browser merges
 * what arrives between two frames), and the drag ends at a fixed point.
 */
async function orbit(page, box, at = [0.5, 0.15]) {
  const x0 = box.x + box.width * at[0];
  const y0 = box.y + box.height * at[1];
  const swing = box.width * 0.15;
  const cdp = await page.context().newCDPSession(page);
  const sent = [];
  let timer;
  const fps = await framesWhile(
    page,
    async () => {
      await page.mouse.move(x0, y0);
      await page.mouse.down();
      const started = Date.now();
      timer = setInterval(() => {
        const t = (Date.now() - started) / 1000;
        // Round the vertical only: the view's height stays where no limit stops it, so where it ends
        // depends on where the mouse ends, not on how the moves were merged into frames.
        const position = { x: x0 + swing * Math.sin(t * 2.5), y: y0 };
        sent.push(cdp.send("Input.dispatchMouseEvent", { type: "mouseMoved", ...position, button: "left", buttons: 1 }));
      }, 8);
    },
    () => page.waitForTimeout(50),
    async () => {
      clearInterval(timer);
      await Promise.all(sent);
      // The last move to a fixed point: the view's final turn is the same whatever the frame rate.
      await page.mouse.move(x0 + swing, y0);
      await page.mouse.up();
    },
  );
  await cdp.detach();
  return fps;
}

async function restFrame(page, testId, name) {
  await rested(page, testId);
  const folder = process.env.BENCH_REST_FRAMES;
  if (!folder) return;
  const url = await page.evaluate((id) => document.querySelector(`canvas[data-testid="${id}"]`).toDataURL("image/png"), testId);
  writeFileSync(join(folder, `${name}.png`), Buffer.from(url.split(",")[1], "base64"));
}

/**
 * A desk with its content loaded: its view sized, at rest, dragged round, and its rest frame kept (after
 * `toRest` puts the camera at a fixed place, for a desk that keeps its view in its document).
 */
async function orbiting(page, testId, name, { at, toRest } = {}) {
  await networkQuiet(page);
  const box = await fitView(page, testId);
  await rested(page, testId);
  const fps = await orbit(page, box, at);
  await toRest?.();
  await restFrame(page, testId, name);
  await page.close();
  return fps;
}

async function openDesk(context, path, testId, beforeLoad) {
  const page = await context.newPage();
  if (beforeLoad) await page.addInitScript(beforeLoad.fn, beforeLoad.arg);
  await page.goto(`${origin}${path}`);
  await page.waitForSelector(`canvas[data-testid="${testId}"][data-stage-drawn]`);
  return page;
}

const desks = {
  async viewfinder(context) {
    const page = await openDesk(context, "/director.html", "viewfinder-canvas");
    await page.getByTestId("viewfinder-import").setInputFiles({ name: "bench.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(town(BLOCKS))) });
    await page.getByTestId("block-count").filter({ hasText: `${BLOCKS} 个方块` }).waitFor();
    await fitView(page, "viewfinder-canvas");
    await page.getByRole("button", { name: REST_VIEW.name, exact: true }).click();
    await rested(page, "viewfinder-canvas");
    // Flying: the arrow key turns the camera while it is held.
    const fps = await framesWhile(
      page,
      () => page.keyboard.down("ArrowLeft"),
      () => page.waitForTimeout(50),
      () => page.keyboard.up("ArrowLeft"),
    );
    await page.getByRole("button", { name: REST_VIEW.name, exact: true }).click();
    await restFrame(page, "viewfinder-canvas", "viewfinder");
    await page.close();
    return fps;
  },

  async desk6(context) {
    const page = await openDesk(context, "/desk6/index.html", "desk6-canvas");
    await page.locator('input[type="file"]').setInputFiles({ name: "bench.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(stage(ACTORS))) });
    await page.locator('input[aria-label="scene name"]').and(page.locator('[value="row"]')).waitFor();
    return orbiting(page, "desk6-canvas", "desk6");
  },

  async desk3d(context) {
    // A fresh profile: the desk opens on its first scene preset.
    const page = await openDesk(context, "/director-desk/index.html", "desk3d-canvas");
    await page.locator('[data-testid="desk3d"][data-ready="true"]').waitFor();
    return orbiting(page, "desk3d-canvas", "desk3d");
  },

  async previz(context) {
    const manifest = await (await fetch(`${origin}/kit/manifest.json`)).json();
    const set = JSON.stringify(previzSet(manifest, MODELS));
    const page = await openDesk(context, "/previz/index.html", "previz-canvas", { fn: (text) => localStorage.setItem("tarnis.previz.set", text), arg: set });
    await page.waitForSelector('[data-testid="set-items"][data-loaded="true"] li');
    return orbiting(page, "previz-canvas", "previz");
  },

  async storyboard(context) {
    const page = await openDesk(context, "/sorn/index.html", "sorn-canvas");
    const template = page.getByTestId("templates").getByRole("button", { name: "公园长椅" });
    await template.click();
    return orbiting(page, "sorn-canvas", "storyboard", { toRest: () => template.click() });
  },

  async poseStudio(context) {
    const page = await openDesk(context, "/pose-studio/editor/freepose.html", "pose-stage");
    await page.locator('[data-testid="pose-editor"][data-people="1"]').waitFor();
    await page.getByRole("button", { name: "添加高个人物" }).click();
    await page.locator('[data-testid="pose-editor"][data-people="2"]').waitFor();
    return orbiting(page, "pose-stage", "pose-studio", { at: [0.5, 0.08], toRest: () => page.getByRole("button", { name: "侧面" }).click() });
  },
};

const { server, origin } = await serve({});
const browser = await launch();
try {
  const figures = {};
  for (const [name, run] of Object.entries(desks)) {
    const context = await benchContext(browser, { viewport: { width: VIEW.width + 600, height: VIEW.height + 300 } });
    await context.addInitScript(countDrawnFrames);
    figures[name] = Math.round((await run(context)) * 10) / 10;
    await context.close();
  }
  printFigures({ view: `${VIEW.width}x${VIEW.height}`, orbit_fps: figures });
} finally {
  await browser.close();
  server.close();
}
