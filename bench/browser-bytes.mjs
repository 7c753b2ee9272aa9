#!/usr/bin/env node
// Files from a page to the back end in browser mode, in headless Chromium against tarnis-headless: a 10 MB
// photo chosen on an upload node until its picture shows, and a 40 MB video chosen on a video upload node
// until it is filed into the asset library and shown. The photo goes once more as the JSON list of numbers
// that byte arguments are in the command's own terms, the road it took before bytes travelled as bytes.
// Prints one JSON line.
// Usage: node bench/browser-bytes.mjs BUILD_DIR [--smoke]   (BUILD_DIR holds tarnis-headless and
//        fake-relay; the front end served is frontend/dist, built beforehand)

import { e2e, smoke, startBackEnd } from "./e2e-run.mjs";

const { addNode, createProject, freshFolders, openMainPage, playwrightSteps, signIn } = e2e;
const { chooseUntilShown, photoAsNumbers, photoOfSize, videoOfSize } = await import("./browser-bytes/in-page.mjs");

const PHOTO_BYTES = smoke ? 200_000 : 10_000_000;
const VIDEO_BYTES = smoke ? 1_000_000 : 40_000_000;

const folders = freshFolders();
const lines = [];
const { relay, headless } = await startBackEnd(folders);
let browser;
const results = {};
try {
  const opened = await openMainPage(headless, folders.profile, lines);
  browser = opened.context;
  const page = opened.page;
  const steps = playwrightSteps(page);
  await signIn(steps);
  const projectId = await createProject(steps, "照片与视频");
  results.photoBytes = await page.evaluate(photoOfSize, PHOTO_BYTES);
  results.videoBytes = await page.evaluate(videoOfSize, VIDEO_BYTES);
  await addNode(steps, "uploadNode");
  results.photoMs = await page.evaluate(chooseUntilShown, ["uploadNode", "photo", "img", true]);
  await addNode(steps, "uploadVideoNode");
  results.videoMs = await page.evaluate(chooseUntilShown, ["uploadVideoNode", "video", "video", false]);
  results.photoAsNumbersMs = await page.evaluate(photoAsNumbers, projectId);
} catch (error) {
  results.error = `${error.message}\n${lines.slice(-20).join("\n")}`;
} finally {
  await browser?.close();
  await headless.stop();
  relay.stop();
}
console.log(JSON.stringify(results));
process.exit(results.error ? 1 : 0);
