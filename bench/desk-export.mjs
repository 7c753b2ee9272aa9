#!/usr/bin/env node
// Time to export a shot from the master desk in headless Chromium (WebGL2 on SwiftShader, drawing as
// fast as it can): a scene of two actors walking, one camera, exported as MP4 and downloaded (the page
// outside the desktop container). Also how long the video it gives is, read from the file, against the
// scene's length. TARNIS_BENCH_DIST serves another build of the front end (an earlier one, for the
// figures before a change). Prints one JSON line.
//
// Usage: desk-export.mjs [--smoke]   (the smoke pass exports a one-second scene without actors)

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { VIEWPORT, benchContext, frontend, launch, networkQuiet, printFigures, serve, smoke } from "./desks/harness.mjs";

const { mp4Facts } = await import(join(frontend, "e2e", "mp4-facts.mjs"));

const SECONDS = smoke ? 1 : 5;

const stage = {
  format: "tarnis-desk6-stage",
  version: 2,
  name: "export",
  scenes: [
    {
      name: "walk",
      duration: SECONDS,
      actors: smoke
        ? []
        : [
            { name: "甲", color: "#3b82f6", figure: "mannequin-tall", keys: [{ t: 0, position: [-2, 0, 0], yaw: 90 }, { t: SECONDS, position: [1, 0, 0], yaw: 90 }] },
            { name: "乙", color: "#ef4444", figure: "mannequin-slim", keys: [{ t: 0, position: [2, 0, 1], yaw: -90 }, { t: SECONDS, position: [0.5, 0, 0], yaw: -90 }] },
          ],
      cameras: [{ name: "push", keys: [{ t: 0, position: [0, 3, 10], target: [0, 1, 0], fovDeg: 45 }, { t: SECONDS, position: [0, 2.5, 6], target: [0, 1, 0], fovDeg: 45 }] }],
    },
  ],
};

const { server, origin } = await serve();
const browser = await launch();
const folder = mkdtempSync(join(tmpdir(), "tarnis-bench-export-"));
try {
  const context = await benchContext(browser, { viewport: VIEWPORT, acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(`${origin}/desk6/index.html`);
  await page.waitForSelector('canvas[data-testid="desk6-canvas"][data-stage-drawn]');
  await page.locator('input[type="file"]').setInputFiles({ name: "bench.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(stage)) });
  await page.locator('input[aria-label="scene name"]').and(page.locator('[value="walk"]')).waitFor();
  await networkQuiet(page);
  const downloaded = page.waitForEvent("download");
  const started = Date.now();
  await page.getByRole("button", { name: "批量导出镜头 MP4" }).click();
  const download = await downloaded;
  const file = join(folder, "shot.mp4");
  await download.saveAs(file);
  const exportMs = Date.now() - started;
  const facts = mp4Facts(file);
  printFigures({ scene_seconds: SECONDS, export_ms: exportMs, video_seconds: facts.seconds, video_frames: facts.frames, video_size: `${facts.width}x${facts.height}` });
  await context.close();
} finally {
  await browser.close();
  server.close();
  rmSync(folder, { recursive: true, force: true });
}
