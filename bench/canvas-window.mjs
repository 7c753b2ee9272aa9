#!/usr/bin/env node
// The canvas benchmark's large project once more in the real window: tarnis-vastrel under a virtual display,
// its pages driven by the e2e agent, which takes the benchmark's timing steps. Times opening the project
// (click to every node drawn), the frame time while dragging and zooming the canvas (the window draws at
// the display's pace, so a frame that keeps up takes about 16.7 ms), and an edit until its save reaches
// the back end (the window's invoke road traces each call as it arrives) and is answered. Prints one
// JSON line.
// Usage: node bench/canvas-window.mjs BUILD_DIR   (BUILD_DIR holds tarnis-vastrel, tarnis-headless and
//        fake-relay; the pages served are frontend/dist, built beforehand)

import { join } from "node:path";
import { e2e, frontend } from "./e2e-run.mjs";

const { Headless, buildDir, eventually, freshFolders, signIn, startFakeRelay } = e2e;
const { PageDriver, agentPathIn, haveDisplayServer, startDisplay, startWindowProgram } = await import(
  join(frontend, "e2e/road/window.mjs")
);
const { arrivalInLog, storeLargeProject } = await import("./canvas/large-project.mjs");
const inPage = await import("./canvas/in-page.mjs");
const { medianOfRounds } = await import("./canvas/rounds.mjs");

const NODES = 400;
const HISTORY_CHARS = 1_500_000;
const FRAMES = 60;
const ROUNDS = 3;
const PROJECT_ID = "large-canvas";

const results = { nodes: NODES };
if (!haveDisplayServer()) {
  console.log(JSON.stringify({ ...results, error: "needs Xvfb, ImageMagick's import and xwininfo" }));
  process.exit(1);
}
const folders = freshFolders();
const relay = await startFakeRelay(folders.env);
// The window's invoke road traces each call as it arrives: when the edit's save reached the back end.
const env = {
  ...folders.env,
  TARNIS_FRONTEND_DIR: join(frontend, "dist"),
  TARNIS_LOG: "info,app_lib=debug,framework::gtk::ipc=trace",
};
let display;
let driver;
let window;
try {
  // The project is stored by tarnis-headless on the same folders, which then ends before the window starts.
  const headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
  try {
    const { record } = await storeLargeProject((cmd, args) => headless.invoke(cmd, args), PROJECT_ID, NODES, HISTORY_CHARS);
    results.historyChars = record.historyJson.length;
  } finally {
    await headless.stop();
  }

  display = await startDisplay();
  driver = await PageDriver.start();
  window = startWindowProgram(join(buildDir, "tarnis-vastrel"), {
    env,
    display: display.display,
    driver,
    relayUrl: relay.url,
    agentPath: agentPathIn(folders.root),
    extraSteps: inPage,
  });
  await eventually(() => driver.seen.has("main"), 30_000, "the driver in the main window");
  const steps = driver.steps("main");
  const run = (op, ...args) => driver.run("main", op, args);
  await signIn(steps);
  await run("keepCalls");
  const project = `[data-project-id="${PROJECT_ID}"] button`;
  await steps.waitFor(project, { timeout: 15_000 });
  results.openMs = await run("msUntilNodesDrawn", [NODES, project], { timeout: 60_000 });

  const prompt = '[data-node-type="imageNode"] textarea';
  await steps.click(prompt);
  // Nothing else in flight: the edit's save is the next one.
  await new Promise((done) => setTimeout(done, 1500));
  await run("watchNextSave");
  await run("typeInto", prompt, "x");
  const { keyEpochMs, postedMs, answeredMs } = await run("nextSave", { timeout: 30_000 });
  const arrival = arrivalInLog(window.log, "upsert_project_record", keyEpochMs);
  if (arrival === undefined) throw new Error("the window traced no save after the edit");
  Object.assign(results, { postedMs, reachedMs: arrival - keyEpochMs, answeredMs });

  const rounds = [];
  for (let round = 0; round < ROUNDS; round += 1) rounds.push(await run("panAndZoomFrameTimes", FRAMES, { timeout: 60_000 }));
  results.frames = medianOfRounds(rounds);
} catch (error) {
  results.error = `${error.message}\n${window?.log.slice(-3000) ?? ""}`;
} finally {
  window?.kill();
  await driver?.close();
  await display?.stop();
  relay.stop();
}
console.log(JSON.stringify(results));
process.exit(results.error ? 1 : 0);
