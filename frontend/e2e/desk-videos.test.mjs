// The desks' videos, from each desk that records, in both engines: Chromium (WebGL2 on SwiftShader)
// against tarnis-headless in browser mode, and the real WebKitGTK window of tarnis-vastrel under a virtual
// display with Mesa's software drawing. The scenario (desk-takes.mjs) reads every take back from the
// project's folder: its length in frames, its size, and that it plays.

import { test } from "node:test";
import { existsSync } from "node:fs";
import { join } from "node:path";
import {
  DESK_SIZE,
  Headless,
  STEP_MS,
  browserFailure,
  buildDir,
  endRun,
  eventually,
  freshFolders,
  keepFailure,
  openDeskWindow,
  openMainPage,
  playwrightSteps,
  typeKeys,
} from "./programs.mjs";
import { deskTakes } from "./desk-takes.mjs";
import { PageDriver, agentPathIn, haveDisplayServer, haveXdotool, keepWindowFailure, startDisplay, startWindowProgram, typeInWindow } from "./road/window.mjs";

const haveDecoder = () => existsSync("/usr/bin/gst-launch-1.0");

test("each desk's take in Chromium is as long as its scene, 1280 × 720, and plays", async (t) => {
  if (!existsSync(join(buildDir, "tarnis-headless"))) return t.skip("needs tarnis-headless in the build");
  if (!haveDecoder()) return t.skip("needs GStreamer's gst-launch-1.0 (scripts/setup installs it)");
  const folders = freshFolders();
  const consoleLines = [];
  const headless = await Headless.start(folders.env);
  const { context, page: main } = await openMainPage(headless, folders.profile, consoleLines);
  const tabs = new Map();
  let shown = null;
  try {
    await main.waitForFunction(() => !!window.__TARNIS__);
    const run = {
      main: playwrightSteps(main),
      async window(label, path) {
        // One desk drawn at a time: software drawing shares the machine.
        await tabs.get(label)?.close();
        await shown?.close().catch(() => undefined);
        await headless.invoke("plugin:window|close", { label });
        shown = await openDeskWindow(main, headless, path, consoleLines, { label, size: DESK_SIZE });
        shown.setDefaultTimeout(600_000);
        tabs.set(label, shown);
        return playwrightSteps(shown);
      },
      typeKeys: (label, selector, text) => typeKeys(tabs.get(label), selector, text),
      failure: async (name) => {
        const kept = await keepFailure(`browser ${name}`, browserFailure({ page: shown ?? main, headless, lines: consoleLines }));
        return `${kept}\n--- back end ---\n${headless.stderr.slice(-20_000)}\n--- pages ---\n${consoleLines.join("\n")}`;
      },
    };
    // Software drawing in Chromium is slow: the 3D desk's takes (its check page, whose take is the
    // reference video's road) are read back in director-desk.test.mjs, the storyboard tool's in desks.test.mjs.
    await deskTakes(run, { data: folders.env.XDG_DATA_HOME, skip: ["reference", "check page", "storyboard"] });
  } finally {
    await endRun({ shot: [shown, "desk-videos-browser.png"], browser: context, programs: [headless], lines: consoleLines });
  }
});

test("each desk's take in the real window is as long as its scene, 1280 × 720, and plays", async (t) => {
  if (!existsSync(join(buildDir, "tarnis-vastrel"))) return t.skip("needs tarnis-vastrel in the build");
  if (!haveDisplayServer()) return t.skip("needs Xvfb, ImageMagick's import and xwininfo");
  if (!haveXdotool()) return t.skip("needs xdotool to type as a user does (scripts/setup installs it)");
  if (!haveDecoder()) return t.skip("needs GStreamer's gst-launch-1.0 (scripts/setup installs it)");
  const folders = freshFolders();
  const display = await startDisplay();
  const driver = await PageDriver.start();
  const program = startWindowProgram(join(buildDir, "tarnis-vastrel"), {
    // The sanitizer's leak check at exit is the main road's business; here it would only take time.
    env: { ...folders.env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") },
    display: display.display,
    driver,
    agentPath: agentPathIn(folders.root),
  });
  const main = driver.steps("main");
  try {
    await eventually(() => driver.seen.has("main"), 60_000, "the main page's driver");
    const run = {
      main,
      // A desk window, made afresh: its page is a new one for the driver.
      async window(label, path) {
        const before = driver.pageOf.get(label);
        const open = await main.invoke("plugin:window|get_all_windows");
        if (open.includes(label)) {
          await main.invoke("plugin:window|close", { label });
          await eventually(async () => !(await main.invoke("plugin:window|get_all_windows")).includes(label), STEP_MS, `the window ${label} closed`);
        }
        await main.invoke("plugin:webview|create_webview_window", { options: { label, url: path, title: label, ...DESK_SIZE } });
        await eventually(() => driver.pageOf.has(label) && driver.pageOf.get(label) !== before, 120_000, `the driver in window ${label}`);
        return driver.steps(label);
      },
      // Desk windows are titled by their labels here.
      typeKeys: (label, selector, text) => typeInWindow(display.display, { main, steps: driver.steps(label), label }, selector, text),
      failure: (name) => keepWindowFailure(`window ${name}`, display, program),
    };
    await deskTakes(run, { data: folders.env.XDG_DATA_HOME });
  } finally {
    program.kill();
    await driver.close();
    await display.stop();
  }
});
