#!/usr/bin/env node
// The previsualisation and storyboard desks' figures in headless Chromium (WebGL2 on SwiftShader), each
// beside bare three.js (with the bare splat renderer) drawing the same content with the same renderer
// settings in the same browser: the previsualisation desk flying its camera keys over placed kit models
// and a splat scene (all its pixels, and again at its lower cost while the camera moves beside a bare page
// drawing as many pixels), the storyboard desk playing its busiest template's shot; both start again
// whenever they run out, on both sides. And how long the storyboard tool takes to pack a storyboard of
// frames into its ZIP. Prints one JSON line.
//
// Usage: previz-storyboard.mjs [--smoke]   (the smoke pass uses a few models, a small splat scene, short
// measurements and a short storyboard)

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { VIEWPORT, ROUNDS, benchContext, canvasSize, dist, frontend, inTurns, keepPlaying, launch, networkQuiet, openBare, printFigures, serve, shot, smoke } from "./desks/harness.mjs";

const THREE = await import(join(frontend, "node_modules", "three", "build", "three.module.js"));
const { splatDome } = await import(join(frontend, "e2e", "made-files.mjs"));

const MODELS = smoke ? 10 : 200;
const SPLATS = smoke ? 2_000 : 1_000_000;
const MEASURE_MS = smoke ? 800 : 4_000;
const ZIP_FRAMES = smoke ? 3 : 50;
const TEMPLATE = "公园长椅";
// The previsualisation desk's window opens at 1600 × 950, the storyboard desk's as the others.
const PREVIZ_VIEWPORT = smoke ? VIEWPORT : { width: 1600, height: 950 };
const SPLAT_KEY = "director-asset://local/bench/scene.splat";

const manifest = JSON.parse(readFileSync(join(dist, "kit", "manifest.json"), "utf8"));
const kitFile = new Map(manifest.models.map((m) => [m.id, `/kit/${m.file}`]));
const furniture = manifest.models.filter((m) => m.category !== "mannequins");

/** The camera keys: round the set at a height, looking at its middle. */
function cameraKeys(reach) {
  const key = (t, position) => {
    const matrix = new THREE.Matrix4().lookAt(new THREE.Vector3(...position), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 1, 0));
    const q = new THREE.Quaternion().setFromRotationMatrix(matrix);
    return { t, position, orientation: [q.x, q.y, q.z, q.w], focalMm: 35 };
  };
  return [key(0, [reach, 7, reach]), key(30, [-reach, 6, reach]), key(60, [-reach, 7, -reach]), key(90, [reach, 6, -reach])];
}

/** A set of `count` kit models in rows three metres apart, and a splat scene over the middle. */
function previzSet(count) {
  const columns = Math.ceil(Math.sqrt(count));
  const items = Array.from({ length: count }, (_, i) => {
    const model = furniture[i % furniture.length];
    return {
      id: `bench-${i}`,
      source: "kit",
      ref: model.id,
      name: model.name,
      position: [((i % columns) - columns / 2) * 3, 0, (Math.floor(i / columns) - columns / 2) * 3],
      rotation: [0, (i * 37) % 360, 0],
      scale: [1, 1, 1],
    };
  });
  items.push({ id: "bench-splats", source: "splat", ref: SPLAT_KEY, name: "scene.splat", position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] });
  const reach = columns * 1.5 + 6;
  return {
    version: 1,
    items,
    camera: { ...cameraKeys(reach)[0] },
    keys: cameraKeys(reach),
    path: [],
    pathSpeed: 2,
    pathLook: "ahead",
    aim: [0, 1, 0],
    environment: { sky: "day", fog: 0, ambient: 0.5, sun: 0.8 },
  };
}

const fov = (mm) => (2 * Math.atan(12 / mm) * 180) / Math.PI;

const set = previzSet(MODELS);
// A captured surrounding as a dome of small splats round the set and the flying camera (software
// rendering draws a screen of large overlapping splats at seconds a frame, on either side).
const documents = { "/bench/scene.splat": splatDome(SPLATS, 60, 0.03) };

async function previz(browser) {
  const context = await benchContext(browser, { viewport: PREVIZ_VIEWPORT });
  const page = await context.newPage();
  // Frames of a large scene take long on software rendering: the page's controls answer between them.
  page.setDefaultTimeout(600_000);
  // The set in the page's storage and the splat file in its model store, as a user's earlier session leaves
  // them; put there from another document of the origin, since the desk keeps its own set when it goes.
  await page.goto(`${origin}/kit/manifest.json`);
  await page.evaluate(
    async ([set, key]) => {
      localStorage.setItem("tarnis.previz.set", JSON.stringify(set));
      const bytes = await (await fetch("/bench/scene.splat")).arrayBuffer();
      await new Promise((resolve, reject) => {
        const opening = indexedDB.open("tarnis-previz-assets", 1);
        opening.onupgradeneeded = () => opening.result.createObjectStore("binary-assets");
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          const record = { key, name: "scene.splat", mimeType: "application/octet-stream", size: bytes.byteLength, importedAt: Date.now(), bytes };
          const put = opening.result.transaction("binary-assets", "readwrite").objectStore("binary-assets").put(record, key);
          put.onsuccess = () => resolve();
          put.onerror = () => reject(put.error);
        };
      });
    },
    [set, SPLAT_KEY],
  );
  await page.goto(`${origin}/previz/index.html`);
  await page.waitForSelector('[data-testid="set-items"][data-loaded="true"] li', { timeout: 600_000 });
  // The catalogue's first thumbnails are drawn on the same renderer: measured once they are in.
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="catalogue-items"] img').length >= 4, null, { timeout: 600_000 });
  await page.getByTestId("through-camera").click();
  await keepPlaying(page, '[data-testid="play-keys"]', "播放关键帧");
  const theirs = await openBare(context, origin, documents, previzBare(), await canvasSize(page, "previz-canvas"));
  const turns = { ms: MEASURE_MS, rounds: ROUNDS, canvas: 'canvas[data-testid="previz-canvas"]' };
  const full = await inTurns(page, theirs, turns);
  const lowered = await inTurns(page, theirs, { ...turns, lowered: true });
  await shot(page, "previz");
  await shot(theirs, "previz-bare");
  await context.close();
  return { full, lowered };
}

function previzBare() {
  return {
    sky: "day",
    models: set.items.filter((i) => i.source === "kit").map((i) => ({ url: kitFile.get(i.ref), position: i.position, rotation: i.rotation, scale: i.scale })),
    splat: { url: "/bench/scene.splat", position: [0, 0, 0] },
    camera: { keys: set.keys.map((k) => ({ ...k, fovDeg: fov(k.focalMm) })) },
  };
}

async function storyboardDesk(browser) {
  const context = await benchContext(browser, { viewport: VIEWPORT });
  const page = await context.newPage();
  await page.goto(`${origin}/sorn/index.html`);
  await page.waitForSelector('canvas[data-testid="sorn-canvas"][data-stage-drawn]');
  await page.getByTestId("templates").getByRole("button", { name: TEMPLATE }).click();
  await networkQuiet(page);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="catalogue-items"] img').length >= 2, null, { timeout: 600_000 });
  const scene = JSON.parse(await page.evaluate(() => localStorage.getItem("tarnis.sorn.scene")));
  const size = await canvasSize(page, "sorn-canvas");
  const people = scene.props.filter((p) => p.model.startsWith("mannequin"));
  const doc = {
    sky: scene.sky,
    shadowRadius: 14,
    shot: 3,
    models: scene.props.filter((p) => !p.model.startsWith("mannequin")).map((p) => ({ url: kitFile.get(p.model), position: [p.x, 0, p.z], rotation: [0, p.rotation, 0], scale: [1, 1, 1] })),
    people: people.map((p) => ({ url: kitFile.get(p.model), clip: p.action && p.action !== "none" ? p.action : p.pose === "sit" ? "sit" : "idle", position: [p.x, 0, p.z], rotationDeg: p.rotation, walkTo: p.walkTo })),
    camera: scene.camera,
  };
  const theirs = await openBare(context, origin, documents, doc, size);
  // The shot plays for three seconds, and again.
  await keepPlaying(page, '[data-testid="preview-shot"]', "预演走位");
  const figures = await inTurns(page, theirs, { ms: MEASURE_MS, rounds: ROUNDS, canvas: 'canvas[data-testid="sorn-canvas"]' });
  await shot(theirs, "storyboard-bare");
  await context.close();
  return { figures, props: scene.props.length, scene };
}

async function zipOfFrames(browser, scene) {
  const context = await browser.newContext({ viewport: VIEWPORT, acceptDownloads: true });
  // As in the bench context: a page drawing in software on a loaded machine answers a click in minutes.
  context.setDefaultTimeout(600_000);
  const page = await context.newPage();
  const frames = Array.from({ length: ZIP_FRAMES }, (_, i) => ({
    id: `frame-${i}`,
    title: `镜头 ${i + 1}`,
    note: "公园里的一天",
    scene,
    from: scene.camera,
    to: scene.camera,
    duration: 3,
    composition: "thirds",
    effect: ["none", "warm", "mono"][i % 3],
    material: ["color", "clay", "ink"][i % 3],
    layers: { render: true, drawings: true, captions: true, guides: true },
    items: [{ id: `arrow-${i}`, layer: "drawings", kind: "arrow", x: 400, y: 300, rotation: 0, scaleX: 1, scaleY: 1, color: "#f43f5e", points: [0, 0, 300, 200], strokeWidth: 8 }],
  }));
  await page.goto(`${origin}/kit/manifest.json`);
  await page.evaluate((frames) => localStorage.setItem("tarnis.sorn.storyboard", JSON.stringify(frames)), frames);
  await page.goto(`${origin}/sorn/storyboard/index.html`);
  await page.waitForSelector('canvas[data-testid="storyboard-renderer"][data-stage-drawn]');
  await networkQuiet(page);
  const started = Date.now();
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 900_000 }), page.getByTestId("download-zip").click()]);
  const seconds = (Date.now() - started) / 1000;
  const bytes = readFileSync(await download.path()).length;
  await context.close();
  return { seconds, mb: Math.round(bytes / 1e4) / 100 };
}

const { server, origin } = await serve(documents);
const browser = await launch();
try {
  const plan = await previz(browser);
  const desk = await storyboardDesk(browser);
  const zip = await zipOfFrames(browser, desk.scene);
  printFigures({
    models: MODELS,
    splats: SPLATS,
    template: TEMPLATE,
    template_props: desk.props,
    rows: { previz: plan.full, previz_lowered: plan.lowered, storyboard: desk.figures },
    zip_frames: ZIP_FRAMES,
    zip_seconds: zip.seconds,
    zip_mb: zip.mb,
  });
} finally {
  await browser.close();
  server.close();
}
