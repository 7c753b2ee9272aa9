// Pixels of a desk's 3D view in headless Chromium, read back in the page (the view keeps its drawing
// buffer): kept under a name, then compared by region; where a point of the world shows; and the pictures
// the desks save, read from disk.

import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";

/** Keeps what the canvas `testId` shows now under `name`; returns its size in pixels. */
export function keepPixels(page, testId, name) {
  return page.evaluate(
    ([testId, name]) => {
      const canvas = document.querySelector(`canvas[data-testid="${testId}"]`);
      const copy = document.createElement("canvas");
      copy.width = canvas.width;
      copy.height = canvas.height;
      const context = copy.getContext("2d");
      context.drawImage(canvas, 0, 0);
      window.__e2ePixels ??= {};
      window.__e2ePixels[name] = context.getImageData(0, 0, copy.width, copy.height);
      const rect = canvas.getBoundingClientRect();
      return { width: copy.width, height: copy.height, left: rect.left, top: rect.top, scale: copy.width / rect.width };
    },
    [testId, name],
  );
}

/** The mean colour of a kept picture's region (fractions of its width and height) and how much it varies. */
export function regionColour(page, name, [x0, y0, x1, y1]) {
  return page.evaluate(
    ([name, box]) => {
      const image = window.__e2ePixels[name];
      const [left, top, right, bottom] = [box[0] * image.width, box[1] * image.height, box[2] * image.width, box[3] * image.height].map(Math.round);
      const sum = [0, 0, 0];
      const squares = [0, 0, 0];
      let count = 0;
      for (let y = top; y < bottom; y++) {
        for (let x = left; x < right; x++) {
          const i = (y * image.width + x) * 4;
          for (let c = 0; c < 3; c++) {
            sum[c] += image.data[i + c];
            squares[c] += image.data[i + c] ** 2;
          }
          count++;
        }
      }
      const mean = sum.map((s) => s / count);
      const spread = Math.sqrt(squares.reduce((acc, s, c) => acc + s / count - mean[c] ** 2, 0) / 3);
      return { mean, spread };
    },
    [name, [x0, y0, x1, y1]],
  );
}

/** The share of pixels of a region (pixel box) that differ between two kept pictures. */
export function changedShare(page, before, after, [x0, y0, x1, y1]) {
  return page.evaluate(
    ([before, after, box]) => {
      const a = window.__e2ePixels[before];
      const b = window.__e2ePixels[after];
      let changed = 0;
      let count = 0;
      for (let y = Math.max(0, box[1]); y < Math.min(a.height, box[3]); y++) {
        for (let x = Math.max(0, box[0]); x < Math.min(a.width, box[2]); x++) {
          const i = (y * a.width + x) * 4;
          const d = Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]);
          if (d > 24) changed++;
          count++;
        }
      }
      return changed / Math.max(1, count);
    },
    [before, after, [x0, y0, x1, y1].map(Math.round)],
  );
}

/** A square of pixels around a point. */
export const around = (point, half) => [point.x - half, point.y - half, point.x + half, point.y + half];

/** How many pixels differ from the background (the top-left pixel) in a kept picture. */
export function foregroundCount(page, name) {
  return page.evaluate((name) => {
    const image = window.__e2ePixels[name];
    const [r, g, b] = image.data;
    let count = 0;
    for (let i = 0; i < image.data.length; i += 4) {
      if (Math.abs(image.data[i] - r) + Math.abs(image.data[i + 1] - g) + Math.abs(image.data[i + 2] - b) > 30) count++;
    }
    return count;
  }, name);
}

/** How many pixels of a kept picture lie within `distance` (the sum over red, green and blue) of `colour`. */
export function pixelsNear(page, name, colour, distance) {
  return page.evaluate(
    ([name, colour, distance]) => {
      const { data } = window.__e2ePixels[name];
      let count = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - colour[0]) + Math.abs(data[i + 1] - colour[1]) + Math.abs(data[i + 2] - colour[2]) <= distance) count++;
      }
      return count;
    },
    [name, colour, distance],
  );
}

/** Waits until the view has drawn and its models and skies have loaded. */
export async function settled(page, testId) {
  // Software drawing on a busy machine: the first frame may take minutes; this only bounds a hang.
  await page.waitForSelector(`canvas[data-testid="${testId}"][data-stage-drawn]`, { timeout: 180_000 });
  await page.waitForLoadState("networkidle");
  await nextFrames(page);
}

/** Two animation frames later: whatever was asked to draw has drawn. */
export const nextFrames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** How many pixels differ between two kept pictures, and where they lie on average (pixels). */
export function changedSpot(page, before, after) {
  return page.evaluate(
    ([before, after]) => {
      const a = window.__e2ePixels[before];
      const b = window.__e2ePixels[after];
      let count = 0;
      let sx = 0;
      let sy = 0;
      for (let y = 0; y < a.height; y++) {
        for (let x = 0; x < a.width; x++) {
          const i = (y * a.width + x) * 4;
          if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 24) {
            count++;
            sx += x;
            sy += y;
          }
        }
      }
      return { count, x: count ? sx / count : NaN, y: count ? sy / count : NaN };
    },
    [before, after],
  );
}

/** A PNG file's width and height, from its header. */
export function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "a PNG signature");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** The PNG file's bytes once it is whole (it ends with its IEND chunk), else null; a file still being written is not. */
export function wholePng(path) {
  if (!path) return null;
  const bytes = readFileSync(path);
  const end = [0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];
  return bytes.length > 12 && end.every((byte, i) => bytes[bytes.length - 8 + i] === byte) ? bytes : null;
}

/** The newest file below `dir` whose name ends with `ending`. */
export function newestFile(dir, ending) {
  const found = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith(ending)) found.push({ path, time: statSync(path).mtimeMs });
    }
  };
  walk(dir);
  return found.sort((a, b) => b.time - a.time)[0]?.path;
}

/** Where a world point shows in a picture of `width` × `height` through a camera looking from a view. */
export function project(point, view, width, height) {
  const sub = (a, b) => a.map((v, i) => v - b[i]);
  const dot = (a, b) => a.reduce((s, v, i) => s + v * b[i], 0);
  const norm = (a) => a.map((v) => v / Math.hypot(...a));
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const forward = norm(sub(view.target, view.position));
  const right = norm(cross(forward, [0, 1, 0]));
  const up = cross(right, forward);
  const d = sub(point, view.position);
  const focal = height / 2 / Math.tan((view.fovDeg * Math.PI) / 360);
  const z = dot(d, forward);
  return { x: width / 2 + (dot(d, right) * focal) / z, y: height / 2 - (dot(d, up) * focal) / z };
}
