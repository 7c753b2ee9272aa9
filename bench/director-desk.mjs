#!/usr/bin/env node
// The 3D director desk with ten figures posed and playing clips, in headless Chromium (WebGL2 on
// SwiftShader), beside bare three.js drawing the same skinned mannequins with the same renderer settings
// in the same browser; and how long the pose studio takes to make its pose reference. Prints one JSON
// line.
//
// Usage: director-desk.mjs [--smoke]   (the smoke pass uses two figures and short measurements)

import { VIEWPORT, ROUNDS, benchContext, canvasSize, inTurns, launch, networkQuiet, openBare, printFigures, serve, shot, smoke } from "./desks/harness.mjs";

const FIGURES = smoke ? 2 : 10;
const PEOPLE = smoke ? 1 : 4;
const MEASURE_MS = smoke ? 800 : 5_000;
const REFERENCES = smoke ? 2 : 10;
const CLIPS = ["walk", "run", "idle"];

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

/** The same figures for the bare page, seen from where the desk's editing view opens. */
function bare(doc) {
  return {
    sky: "day",
    shadowRadius: 12,
    people: doc.characters.map((c) => ({ url: "/kit/models/mannequin-tall.glb", clip: c.clip, position: c.position, rotationDeg: c.yaw })),
    camera: { position: [3.5, 2.6, 6.5], target: [0, 1, 0], fovDeg: 45 },
  };
}

async function desk(context, doc) {
  const page = await context.newPage();
  await page.addInitScript((text) => localStorage.setItem("tarnis.director-desk.scene.v1", text), JSON.stringify(doc));
  await page.goto(`${origin}/director-desk/index.html`);
  await page.locator('[data-testid="desk3d"][data-ready="true"]').waitFor();
  const theirs = await openBare(context, origin, documents, bare(doc), await canvasSize(page, "desk3d-canvas"));
  const figures = await inTurns(page, theirs, { ms: MEASURE_MS, rounds: ROUNDS, canvas: 'canvas[data-testid="desk3d-canvas"]' });
  await shot(page, "desk3d");
  await shot(theirs, "desk3d-bare");
  await Promise.all([page.close(), theirs.close()]);
  return figures;
}

/** The pose studio with `people` figures: the mean time of making its pose reference. */
async function poseReference(context) {
  const page = await context.newPage();
  await page.goto(`${origin}/pose-studio/editor/freepose.html`);
  await page.locator('[data-testid="pose-editor"][data-people="1"]').waitFor();
  for (let i = 1; i < PEOPLE; i++) await page.getByRole("button", { name: "添加高个人物" }).click();
  await page.locator(`[data-testid="pose-editor"][data-people="${PEOPLE}"]`).waitFor();
  await networkQuiet(page);
  for (let i = 0; i < REFERENCES; i++) await page.getByRole("button", { name: "下载姿势图" }).click();
  const ms = await page.evaluate(() => {
    const runs = performance.getEntriesByName("pose-reference");
    return runs.reduce((sum, run) => sum + run.duration, 0) / runs.length;
  });
  await page.close();
  return ms;
}

const documents = {};
const { server, origin } = await serve(documents);
const browser = await launch();
const context = await benchContext(browser, { viewport: VIEWPORT, acceptDownloads: false });
try {
  const ours = await desk(context, scene(FIGURES));
  const reference = await poseReference(context);
  printFigures({ figures: FIGURES, rows: { desk3d: ours }, people: PEOPLE, pose_reference_ms: reference });
} finally {
  await browser.close();
  server.close();
}
