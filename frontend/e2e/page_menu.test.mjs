// Nothing in the real window reloads a page over unsaved work. The web view's own menu offered Back,
// Forward, Stop and Reload wherever nothing was edited (and Open Frame in New Window in a frame), and its
// Reload restarted the main page, losing what was typed and closing the open project. Now a right-click
// where nothing is edited shows no menu at all, in the main page, in the pose studio's frame and in a
// desk; in a text field its editing items still show and work; and F5, Ctrl+R and Ctrl+Shift+R leave a
// typed, unsaved 剧本 outline where it is.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { DESK_SIZE, STEP_MS, addNode, createProject, eventually, freshFolders, signIn, startFakeRelay } from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { haveXdotool, middleOf, pressUntilFocused, startWindowRun, windowOrigin, windowRunMissing, xdotool as runXdotool } from "./road/window.mjs";

const OUTLINE = "A ferry waits in the night rain; Lin has one ticket and two names to choose from.";
const outline = '[data-testid="script-panel"] textarea[data-doc="outline.md"]';
const DESK = { label: "director-desk-6", title: "总导演台", url: "/desk6/index.html" };

// A step of the agent's: where the field's selection starts and ends.
function selectionOf(selector) {
  const field = document.querySelector(selector);
  return [field.selectionStart, field.selectionEnd];
}

// A step of the agent's: whether the pose studio's frame has its editor loaded (the frame is of our origin).
function poseStudioLoaded() {
  const frame = document.querySelector('[data-testid="pose-studio-frame"]');
  return !!frame?.contentDocument?.querySelector('[data-testid="pose-editor"][data-loaded="true"]');
}

// The popup menus of the program's on screen: GTK names their windows after the program (its helper
// windows of that name are 10 × 10 and off screen).
function menusOnScreen(display) {
  const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^tarnis-vastrel$", "getwindowgeometry", "%@"], {
    env: { ...process.env, DISPLAY: display },
    encoding: "utf8",
    timeout: 60_000,
  });
  return [...found.stdout.matchAll(/Geometry: (\d+)x(\d+)/g)].filter(([, width, height]) => Number(width) > 10 && Number(height) > 10).length;
}

test("a right-click offers no reload and no reload key works: a typed, unsaved outline stays", async (t) => {
  const missing = windowRunMissing() ?? (haveXdotool() ? null : "needs xdotool");
  if (missing) return t.skip(missing);
  const folders = freshFolders();
  // The window logs each menu the web view asks it to show, and what is left of it.
  folders.env.TARNIS_LOG = "info,framework::gtk=debug";
  const relay = await startFakeRelay(folders.env);
  const program = await startWindowRun({ folders, relayUrl: relay.url, extraSteps: { selectionOf, poseStudioLoaded } });
  const { display, driver, main } = program;
  const xdotool = (...args) => runXdotool(display.display, ...args);
  const menuLines = (label) => program.window.lines().filter((line) => line.includes(`window \`${label}\`: its menu`));
  // A right-click at the middle of `box` (on the screen), then the window's word on the menu it was asked for.
  const rightClick = async (label, box) => {
    const before = menuLines(label).length;
    xdotool("mousemove", ...middleOf(box), "click", "3");
    return eventually(() => menuLines(label)[before], STEP_MS, `the menu of window ${label}`);
  };
  // A right-click where nothing is edited: nothing is left of the menu and none shows.
  const noMenuAt = async (label, box) => {
    const said = await rightClick(label, box);
    assert.match(said, /offers 0 items, so it is not shown/);
    assert.equal(menusOnScreen(display.display), 0);
  };
  const samePage = async (page) => {
    assert.equal(driver.pageOf.get("main"), page, "the main page was not loaded again");
    assert.equal(await main.value(outline), `${OUTLINE}!`);
  };
  try {
    let page;
    await step(program, "an unsaved outline typed into the 剧本 page", async () => {
      await eventually(() => driver.seen.has("main"), 120_000, "the main page's driver");
      await signIn(main);
      await createProject(main, "夜渡");
      await main.click('[data-panel="scriptWorkspace"]');
      await main.fill('[data-testid="script-name"]', "夜渡");
      await main.click('[data-testid="script-create"]');
      await pressUntilFocused(display.display, main, outline);
      xdotool("type", "--delay", "20", OUTLINE);
      await eventually(async () => (await main.value(outline)) === OUTLINE, STEP_MS, "the outline typed");
      page = driver.pageOf.get("main");
    });
    // The web view binds no reload key of its own and the pages none either: this keeps it so.
    await step(program, "F5, Ctrl+R and Ctrl+Shift+R in the outline do nothing, and typing goes on", async () => {
      xdotool("key", "F5", "ctrl+r", "ctrl+shift+r", "ctrl+F5", "exclam");
      await eventually(async () => (await main.value(outline)) === `${OUTLINE}!`, STEP_MS, "the key typed after them");
      await samePage(page);
    });
    await step(program, "a right-click in the outline shows its editing items, and 全选 through them selects it all", async () => {
      assert.deepEqual(await driver.run("main", "selectionOf", [outline]), [OUTLINE.length + 1, OUTLINE.length + 1]);
      const said = await rightClick("main", await main.box(outline));
      assert.doesNotMatch(said, /offers 0 items/);
      await eventually(() => menusOnScreen(display.display) === 1, STEP_MS, "the field's menu on screen");
      // Select All's key in the menu (its label is "Select _All").
      xdotool("key", "a");
      await eventually(() => menusOnScreen(display.display) === 0, STEP_MS, "the menu gone once its item is chosen");
      await eventually(
        async () => JSON.stringify(await driver.run("main", "selectionOf", [outline])) === JSON.stringify([0, OUTLINE.length + 1]),
        STEP_MS,
        "the whole outline selected",
      );
    });
    await step(program, "a right-click on the main page where nothing is edited shows no menu", async () => {
      await noMenuAt("main", await main.box('[data-testid="script-panel"] h3'));
      // The key that chose Reload in the old menu reaches the page, which does nothing with it.
      xdotool("key", "r");
      await samePage(page);
    });
    await step(program, "a right-click in the pose studio's frame shows no menu", async () => {
      await addNode(main, "poseStudioNode");
      await main.click('[data-node-type="poseStudioNode"] button', { text: "编辑姿势", exact: true });
      await eventually(() => driver.run("main", "poseStudioLoaded", []), STEP_MS, "the pose studio loaded in its frame");
      // The frame's corner: its own page, where the studio's controls keep no menu of their own.
      const frame = await main.box('[data-testid="pose-studio-frame"]');
      await noMenuAt("main", { x: frame.x + 4, y: frame.y + 4, width: 4, height: 4 });
      await samePage(page);
    });
    await step(program, "a right-click in a desk shows no menu", async () => {
      await main.invoke("plugin:webview|create_webview_window", { options: { label: DESK.label, url: DESK.url, title: DESK.title, ...DESK_SIZE } });
      await eventually(() => driver.pageOf.has(DESK.label), 120_000, `the driver in window ${DESK.label}`);
      const desk = driver.steps(DESK.label);
      await desk.waitFor("body *");
      const origin = windowOrigin(display.display, DESK.title);
      await noMenuAt(DESK.label, { x: origin.x + 4, y: origin.y + 4, width: 4, height: 4 });
      await samePage(page);
      // The page drops the release of a right-click that brings a menu: the window waits for no word of
      // it, so no key typed after one waits either.
      assert.deepEqual(program.window.lines().filter((line) => line.includes("without taking what held input waited for")), []);
    });
  } finally {
    await program.stop();
    relay.stop();
  }
});
