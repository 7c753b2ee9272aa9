#!/usr/bin/env node
// The desks' figures in headless Chromium (WebGL2 on SwiftShader), each beside bare three.js drawing the same
// meshes with the same renderer settings in the same browser: the viewfinder flying along a camera path over
// its blocks (all its pixels, and again at its lower cost while the camera moves beside a bare page drawing
// as many pixels), the master desk playing a scene of walking actors; both scenes start again whenever they
// run out, on both sides. Also each stage page's time from
// navigation to its first drawn frame, and the size of each page's scripts (three.js counted once, as the
// one chunk the pages share). Prints one JSON line.
//
// Usage: desks.mjs [--smoke]   (the smoke pass uses a few blocks and actors and short measurements)

import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { VIEWPORT, ROUNDS, benchContext, canvasSize, dist, inTurns, keepPlaying, launch, networkQuiet, openBare, printFigures, serve, shot, smoke } from "./desks/harness.mjs";

const BLOCKS = smoke ? 200 : 20_000;
const ACTORS = smoke ? 2 : 10;
const MEASURE_MS = smoke ? 800 : 4_000;
const PATH_SPEED = 4;
const MANNEQUIN = "/kit/models/mannequin-tall.glb";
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

/** One scene of `count` actors walking side by side across the desk's view for eight seconds, one camera. */
function deskStage(count) {
  const actors = Array.from({ length: count }, (_, i) => ({
    name: `演员${i + 1}`,
    color: COLORS[i % COLORS.length],
    figure: "mannequin-tall",
    keys: [
      { t: 0, position: [(i - count / 2) * 1.1, 0, -4], yaw: 0 },
      { t: 8, position: [(i - count / 2) * 1.1, 0, 4], yaw: 0 },
    ],
  }));
  return {
    format: "tarnis-desk6-stage",
    version: 2,
    name: "bench",
    scenes: [{ name: "walk", duration: 8, actors, cameras: [{ name: "wide", keys: [{ t: 0, position: [0, 5, 14], target: [0, 1, -3], fovDeg: 45 }] }] }],
  };
}

/** Where the master desk's view opens, which it keeps while the scene plays. */
const DESK6_VIEW = { position: [6, 5, 12], target: [0, 1, 0], fovDeg: 45 };

const town = viewfinderScene(BLOCKS);
const stage = deskStage(ACTORS);

/** The master desk's walk for the bare page: the same actors walking the same way, the same view. */
function actorsBare() {
  const [walk] = stage.scenes;
  return {
    sky: "day",
    shadowRadius: 14,
    shot: walk.duration,
    people: walk.actors.map(({ keys: [from, to] }) => ({ url: MANNEQUIN, clip: "walk", position: from.position, walkTo: [to.position[0], to.position[2]], rotationDeg: from.yaw })),
    camera: DESK6_VIEW,
  };
}

async function viewfinder(context) {
  const page = await context.newPage();
  await page.goto(`${origin}/director.html`);
  await page.waitForSelector('canvas[data-testid="viewfinder-canvas"][data-stage-drawn]');
  await page.getByTestId("viewfinder-import").setInputFiles({ name: "bench.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(town)) });
  await page.getByTestId("block-count").filter({ hasText: `${BLOCKS} 个方块` }).waitFor();
  await keepPlaying(page, "button", "播放路径");
  const bare = { sky: "day", blocks: town.blocks, camera: { path: town.cameraPath, speed: PATH_SPEED } };
  const theirs = await openBare(context, origin, documents, bare, await canvasSize(page, "viewfinder-canvas"));
  const turns = { ms: MEASURE_MS, rounds: ROUNDS, canvas: 'canvas[data-testid="viewfinder-canvas"]' };
  const full = await inTurns(page, theirs, turns);
  const lowered = await inTurns(page, theirs, { ...turns, lowered: true });
  await shot(page, "viewfinder");
  await shot(theirs, "viewfinder-bare");
  await Promise.all([page.close(), theirs.close()]);
  return { full, lowered };
}

async function masterDesk(context) {
  const page = await context.newPage();
  await page.goto(`${origin}/desk6/index.html`);
  await page.waitForSelector('canvas[data-testid="desk6-canvas"][data-stage-drawn]');
  await page.locator('input[type="file"]').setInputFiles({ name: "bench.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(stage)) });
  await page.locator('input[aria-label="scene name"]').and(page.locator('[value="walk"]')).waitFor();
  await networkQuiet(page);
  await keepPlaying(page, '[data-testid="desk6-play"]', "播放");
  const theirs = await openBare(context, origin, documents, actorsBare(), await canvasSize(page, "desk6-canvas"));
  const figures = await inTurns(page, theirs, { ms: MEASURE_MS, rounds: ROUNDS, canvas: 'canvas[data-testid="desk6-canvas"]' });
  await shot(page, "desk6");
  await shot(theirs, "desk6-bare");
  await Promise.all([page.close(), theirs.close()]);
  return figures;
}

/** Milliseconds from navigation to the stage's first drawn frame, in a fresh profile (nothing stored). */
async function firstFrame(browser, path) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  await page.goto(`${origin}${path}`);
  const ms = await page.evaluate(
    (limit) =>
      new Promise((resolve, reject) => {
        const seen = () => performance.getEntriesByName("stage-first-frame")[0];
        const wait = () => {
          if (seen()) resolve(seen().startTime);
          else if (performance.now() > limit) reject(new Error(`no stage-first-frame mark within ${limit} ms`));
          else setTimeout(wait, 20);
        };
        wait();
      }),
    600_000,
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

const documents = {};
const { server, origin } = await serve(documents);
const browser = await launch();
const context = await benchContext(browser, { viewport: VIEWPORT });
try {
  const ours = await viewfinder(context);
  const desk = await masterDesk(context);
  const first = {};
  for (const [name, path] of [["viewfinder", "/director.html"], ["desk6", "/desk6/index.html"], ["kit gallery", "/kit/gallery.html"]]) {
    first[name] = Math.round(await firstFrame(browser, path));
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
  printFigures({
    blocks: BLOCKS,
    actors: ACTORS,
    rows: { viewfinder: ours.full, viewfinder_lowered: ours.lowered, desk6: desk },
    first_frame_ms: first,
    scripts_kb: scripts.pages,
    three_kb: scripts.three_kb,
  });
} finally {
  await browser.close();
  server.close();
}
