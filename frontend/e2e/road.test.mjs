// The main road end to end, twice on the same folders each time: in Chromium against a copy of
// tarnis-headless in browser mode (ended by the end of its input), and in the real WebKitGTK window of a
// copy of tarnis-vastrel under a virtual display (ended by closing every window). Each copy has the fake
// sidecars beside it under the product's names, its own XDG folders and sidecar ports of its own (so another
// copy of the program on the machine may hold the product's); after each pass both sidecar process groups
// are gone and their ports free (browser mode starts neither), and the second pass reads the first one's
// project back.
// Then the try-out as ./scripts/run --try starts it (its fake relay on a port of its own, told to the
// try-out program), where demo / demo signs in at the relay built into it.

import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import {
  Headless,
  STEP_MS,
  browserFailure,
  buildDir,
  eventually,
  freshFolders,
  keepFailure,
  liveSidecarGroups,
  openMainPage,
  outputDir,
  playwrightSteps,
  portsTaken,
  programWithSidecars,
  sidecarPorts,
  signIn,
  startFakeRelay,
  watchPage,
} from "./programs.mjs";
import { mainRoad, secondRoad, step } from "./road/scenario.mjs";
import {
  PageDriver,
  agentPathIn,
  contrastOnScreen,
  haveDisplayServer,
  haveXdotool,
  keepWindowFailure,
  middleOf,
  screenshot,
  spread,
  startDisplay,
  startWindowProgram,
  windowOrigin,
  xdotool,
} from "./road/window.mjs";

const ONE_PIXEL_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

const missingParts = (names) => names.filter((name) => !existsSync(join(buildDir, name)));

/** Folders, the fake relay and the program copy for one run; `body` gets them, and they go afterwards. */
async function withRoad(programName, body) {
  const folders = freshFolders();
  const ports = await sidecarPorts();
  const record = join(folders.root, "sidecars.jsonl");
  const env = { ...folders.env, ...ports.env, FAKE_SIDECAR_RECORD: record };
  const relay = await startFakeRelay(env);
  try {
    await body({ folders, env, record, ports, relay, program: programWithSidecars(folders.root, programName) });
    rmSync(folders.root, { recursive: true, force: true });
  } finally {
    // A run that failed half-way may leave its sidecars behind: they must not outlive the test.
    for (const group of liveSidecarGroups(record)) process.kill(-group, "SIGKILL");
    relay.stop();
  }
}

// After the program has ended: no process of either sidecar group is left, and both ports are free.
async function nothingLeft(run, record, ports) {
  await step(run, "both sidecar process groups are gone", async () => {
    await eventually(async () => liveSidecarGroups(record).length === 0, STEP_MS, `sidecar groups ${liveSidecarGroups(record)} gone`);
    assert.deepEqual(await portsTaken(ports.owners), []);
  });
}

test("the main road in Chromium against tarnis-headless in browser mode", async (t) => {
  const missing = missingParts(["tarnis-headless", "fake-relay", "fake-sidecar"]);
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  await withRoad("tarnis-headless", async ({ folders, env, record, ports, relay, program }) => {
    const pass = async (body) => {
      const headless = await Headless.start(env, ["--relay-url", relay.url], program);
      const consoleLines = [];
      const hidden = await headless.invoke("plugin:window|is_visible", { label: "main" });
      const { context, page } = await openMainPage(headless, folders.profile, consoleLines);
      const tabs = new Map();
      const run = {
        browserMode: true,
        sidecarPorts: ports,
        main: playwrightSteps(page),
        // A desk's page at its path runs as the window the main page created.
        async window(label, path) {
          const tab = await context.newPage();
          watchPage(tab, consoleLines, label);
          await tab.goto(headless.page(path));
          assert.equal(await tab.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), label);
          tabs.set(label, tab);
          return playwrightSteps(tab);
        },
        async spreadOf(label, _title, selector) {
          mkdirSync(outputDir, { recursive: true });
          const path = join(outputDir, `road-browser-${label}.png`);
          await tabs.get(label).locator(selector).screenshot({ path });
          return spread(path);
        },
        // Playwright's click is the browser's own pointer input.
        press: (selector) => page.locator(selector).first().click(),
        async revealed() {
          assert.deepEqual(hidden, { cmd: "plugin:window|is_visible", ok: true, value: false });
          await eventually(async () => (await headless.invoke("plugin:window|is_visible", { label: "main" })).value, STEP_MS, "main shown");
        },
        failure: async (name) => {
          const kept = await keepFailure(`browser ${name}`, browserFailure({ page, headless, relay, lines: consoleLines }));
          return `${kept}\n--- back end standard error ---\n${headless.stderr.slice(-30_000)}\n--- pages ---\n${consoleLines.join("\n")}`;
        },
      };
      let outcome;
      try {
        outcome = await body(run);
      } finally {
        await context.close();
        await step(run, "exit at the end of input", async () => {
          await headless.stop();
          assert.equal(headless.child.exitCode, 0);
        });
      }
      await nothingLeft(run, record, ports);
      return outcome;
    };
    const first = await pass((run) => mainRoad(run, { downloads: join(env.HOME, "Downloads") }));
    await pass((run) => secondRoad(run, first));
    // The sidecar desks open in the desktop program only: no sidecar was started for a browser's tab.
    assert.equal(existsSync(record) ? readFileSync(record, "utf8").trim() : "", "", "a sidecar was started in browser mode");
  });
});

test("the main road in the real window under a virtual display", async (t) => {
  const missing = missingParts(["tarnis-vastrel", "fake-relay", "fake-sidecar"]);
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  if (!haveDisplayServer()) return t.skip("needs Xvfb, ImageMagick's import and xwininfo");
  await withRoad("tarnis-vastrel", async ({ folders, env, record, ports, relay, program }) => {
    const display = await startDisplay();
    mkdirSync(outputDir, { recursive: true });
    const shot = join(outputDir, "road-window.png");
    // The sanitizer's leak check at exit takes seconds in a program this size: the first pass has it
    // (an exit code of 0 says it found nothing), the second does without.
    const pass = async (body, { leakCheck }) => {
      const driver = await PageDriver.start();
      const asan = [process.env.ASAN_OPTIONS, leakCheck ? null : "detect_leaks=0"].filter(Boolean).join(":");
      const window = startWindowProgram(program, {
        env: asan ? { ...env, ASAN_OPTIONS: asan } : env,
        display: display.display,
        driver,
        relayUrl: relay.url,
        agentPath: agentPathIn(folders.root),
      });
      const run = {
        sidecarPorts: ports,
        main: driver.steps("main"),
        async window(label) {
          await eventually(() => driver.seen.has(label), STEP_MS, `the driver in window ${label}`);
          return driver.steps(label);
        },
        // The element as the screen shows it: its window raised, its box within the window on screen. A
        // window just raised may show nothing yet: the picture is taken again until it varies by `least`.
        async spreadOf(label, title, selector, least = 0.03) {
          await run.main.invoke("plugin:window|set_focus", { label });
          const box = await driver.steps(label).box(selector);
          const origin = windowOrigin(display.display, title);
          const region = `${Math.round(box.width)}x${Math.round(box.height)}+${Math.round(origin.x + box.x)}+${Math.round(origin.y + box.y)}`;
          const path = join(outputDir, `road-window-${label}.png`);
          let seen = 0;
          await eventually(() => {
            seen = spread(screenshot(display.display, path), region);
            return seen >= least;
          }, STEP_MS, "").catch(() => undefined);
          return seen;
        },
        // The pointer on the virtual display, where xdotool is there to move and press it.
        async press(selector) {
          if (!haveXdotool()) return run.main.click(selector);
          xdotool(display.display, "mousemove", ...middleOf(await run.main.box(selector)), "click", "1");
        },
        // Created hidden: shown only after a reveal trigger (the page's load, its readiness signal or the fallback).
        async revealed() {
          await eventually(() => window.lines().some((line) => line.includes("window `main` shown")), STEP_MS, "main shown");
          const lines = window.lines();
          const at = (text) => lines.findIndex((line) => line.includes(text));
          const trigger = Math.min(...["main page loaded, revealing", "frontend_ready received, revealing", "frontend_ready timeout"].map(at).filter((i) => i >= 0));
          assert.ok(at("window `main` shown") > trigger, "the main window was shown before any reveal trigger");
        },
        failure: (name) => keepWindowFailure(`window ${name}`, display, window),
      };
      // Every window closed, the main one last: closing it ends the program only as the last window.
      const closeAll = async () => {
        const labels = await run.main.invoke("plugin:window|get_all_windows");
        for (const label of labels.filter((label) => label !== "main")) await run.main.invoke("plugin:window|close", { label });
        await eventually(async () => (await run.main.invoke("plugin:window|get_all_windows")).length === 1, STEP_MS, "the other windows closed");
        await body.beforeClose?.(run);
        void run.main.invoke("plugin:window|close", { label: "main" }).catch(() => undefined);
        assert.equal(await window.stop(), 0);
      };
      try {
        const outcome = await body(run);
        await step(run, "exit with every window closed", closeAll);
        await nothingLeft(run, record, ports);
        return outcome;
      } finally {
        window.kill();
        await driver.close();
      }
    };
    try {
      const firstPass = (run) => mainRoad(run, { downloads: join(env.HOME, "Downloads") });
      // At the end of the first pass the screen shows the main window and its canvas.
      firstPass.beforeClose = (run) =>
        step(run, "the screenshot shows the canvas", async () => {
          await run.main.invoke("plugin:window|set_focus", { label: "main" });
          const canvas = await run.main.box(".react-flow");
          screenshot(display.display, shot);
          assert.ok(spread(shot) > 0.02, `the screenshot ${shot} is blank`);
          const region = `${Math.round(canvas.width)}x${Math.round(canvas.height)}+${Math.round(canvas.x)}+${Math.round(canvas.y)}`;
          assert.ok(canvas.width > 200 && canvas.height > 200, `canvas ${region}`);
          assert.ok(spread(shot, region) > 0.01, `the canvas at ${region} of ${shot} is blank`);
          // The drop-downs (the add menu's and an image node's) read well as drawn in this window.
          for (const select of ['select[aria-label="node type"]', '[data-node-type="imageNode"] select[aria-label="画幅"]']) {
            const ratio = contrastOnScreen(shot, await run.main.box(select), await run.main.style(select, "color"));
            assert.ok(ratio >= 4.5, `${select}: contrast ${ratio.toFixed(2)} in ${shot}`);
          }
        });
      const first = await pass(firstPass, { leakCheck: true });
      await pass((run) => secondRoad(run, first), { leakCheck: false });
    } finally {
      await display.stop();
    }
  });
});

test("the try-out starts its fake relay and signs in as demo in the real window", async (t) => {
  const missing = missingParts(["try-out", "tarnis-vastrel-try", "fake-relay"]);
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  if (!haveDisplayServer()) return t.skip("needs Xvfb and ImageMagick's import");
  const launcher = join(buildDir, "try-out");
  const folders = freshFolders();
  // The HOME this run gives the launcher stands for the user's own: the try-out must leave it untouched.
  const userHome = folders.env.HOME;
  const tryHome = join(folders.root, "try-out-home");
  const display = await startDisplay();
  const driver = await PageDriver.start();
  // The launcher as ./scripts/run --try runs it, in folders of this run, its fake relay on a port the
  // system picks (TARNIS_TRY_RELAY_PORT=0) rather than the fixed one, which another try-out may hold.
  const window = startWindowProgram(launcher, {
    env: { ...folders.env, TARNIS_TRY_HOME: tryHome, TARNIS_TRY_RELAY_PORT: "0" },
    display: display.display,
    driver,
    agentPath: agentPathIn(folders.root),
  });
  const run = { main: driver.steps("main"), failure: (name) => keepWindowFailure(`try-out ${name}`, display, window) };
  let port;
  try {
    await step(run, "the try-out's window opens", async () => {
      port = await eventually(() => /try-out: the fake relay listens on http:\/\/127\.0\.0\.1:(\d+)/.exec(window.log)?.[1], 60_000, "the launcher's relay address");
      await eventually(() => driver.seen.has("main"), 120_000, "the main page's driver");
    });
    await step(run, "demo / demo signs in at the relay built into the try-out", async () => {
      await signIn(run.main);
      assert.ok(window.lines().some((line) => line.includes(`relay server URL (built-in): http://127.0.0.1:${port}`)), "the try-out's built-in relay");
    });
    await step(run, "the try-out's home, Documents and Downloads are its own, and an export lands there", async () => {
      for (const directory of ["Home", "Document", "Download", "Desktop"]) {
        const folder = await run.main.invoke("plugin:path|resolve_directory", { directory });
        assert.ok(folder.startsWith(`${tryHome}/`), `${directory}: ${folder}`);
      }
      const saved = await run.main.invoke("save_image_source_to_downloads", { source: ONE_PIXEL_PNG, suggestedFileName: "试用" });
      assert.equal(saved, join(tryHome, "home", "Downloads", "试用.png"));
    });
    await step(run, "closing the window ends the try-out and its relay", async () => {
      void run.main.invoke("plugin:window|close", { label: "main" }).catch(() => undefined);
      assert.equal(await window.stop(), 0);
      await eventually(async () => (await portsTaken({ [port]: "the try-out's fake relay" })).length === 0, STEP_MS, "the fake relay's port free");
      assert.deepEqual(readdirSync(userHome, { recursive: true }), [], "nothing in the user's home");
    });
  } finally {
    window.kill();
    await driver.close();
    await display.stop();
  }
});
