// Every way of ending writes the change the main page made just before it, within its save delay (a quarter
// of a second): in the real window the window manager's close, SIGTERM, SIGINT, the application's own
// exit_app and the last desk window closed after the main one; in browser mode SIGTERM, SIGINT, exit_app on
// tarnis-headless's input and the end of that input. Each way starts the program afresh on a project of its
// own, adds a node and ends at once; a new tarnis-headless then reads the node back from the store. In the
// real window the node's words are typed by the display server right before the end, so the end finds keys
// still on their way to the page; a desk's scene names typed just before its window closes are kept too. In
// browser mode closing the page's tab, then the browser, is an end too: a node added, words typed into a
// node and a node moved just before it are stored.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import {
  Headless,
  STEP_MS,
  addNode,
  browserFailure,
  buildDir,
  eventually,
  freshFolders,
  keepFailure,
  openMainPage,
  playwrightSteps,
  seedProject,
  signIn,
  startFakeRelay,
} from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { haveXdotool, pressUntilFocused, startWindowRun, windowOrigin, windowRunMissing, xdotool } from "./road/window.mjs";

const MAIN_TITLE = "塔尼剧坊";
/** Typed just before each end of the real window: the last letters are the ones still on their way. */
const WORD = "ferry12";
const wmClose = join(buildDir, "tarnis-wm-close");

/** Closes every window titled `title` (a pattern) on `display` as a window manager does on Alt+F4. */
function closeAsWindowManager(display, title) {
  const found = spawnSync("xdotool", ["search", "--name", title], { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
  const ids = found.stdout.split("\n").filter(Boolean);
  assert.ok(ids.length > 0, `no window titled ${title}: ${found.stderr}`);
  for (const id of ids) {
    const closed = spawnSync(wmClose, [id], { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
    assert.equal(closed.status, 0, closed.stderr);
  }
}

/** The project's nodes as the store holds them, read by a new tarnis-headless once the program has ended. */
async function storedNodes(env, projectId) {
  const reader = await Headless.start(env);
  try {
    const record = await reader.invoke("get_project_record", { projectId });
    assert.equal(record.ok, true, JSON.stringify(record));
    return JSON.parse(record.value.nodesJson);
  } finally {
    await reader.stop();
  }
}

/** The stored nodes' types, and words where a node has any. */
const storedWords = async (env, projectId) =>
  (await storedNodes(env, projectId)).map((node) =>
    node.data?.text ? { type: node.type, text: node.data.text } : { type: node.type },
  );
const storedNodeTypes = async (env, projectId) => (await storedNodes(env, projectId)).map((node) => node.type);

/** Folders with one project per way of ending, and the fake relay to sign in at. */
async function setUp(ways) {
  const folders = freshFolders();
  const relay = await startFakeRelay(folders.env);
  const seeder = await Headless.start(folders.env);
  try {
    for (const [name] of ways) await seedProject(seeder, `exit-${name}`, `项目 ${name}`);
  } finally {
    await seeder.stop();
  }
  return { folders, relay };
}

/** Signs in, opens the way's project and adds a node: the change whose save waits for its delay. */
async function changeJustBefore(run, projectId) {
  await step(run, "sign in and open the project", async () => {
    await signIn(run.main);
    await run.main.click(`[data-project-id="${projectId}"]`);
    await run.main.waitFor(`[data-project-id="${projectId}"][aria-current="true"]`);
  });
  await step(run, "add a node", () => addNode(run.main, "textAnnotationNode"));
}

/** Types WORD into the node's text as real keys on the display, and goes on at once. */
async function typeJustBefore(run) {
  await step(run, "type into the node", async () => {
    // Raised above a desk window opened before it.
    await run.main.invoke("plugin:window|set_focus", { label: "main" });
    await pressUntilFocused(run.display.display, run.main, 'textarea[aria-label="textAnnotationNode text"]');
    xdotool(run.display.display, "type", "--delay", "20", WORD);
  });
}

const windowWays = [
  ["the window manager's close", 0, ({ display }) => closeAsWindowManager(display.display, `^${MAIN_TITLE}$`)],
  ["SIGTERM", 143, ({ window }) => window.child.kill("SIGTERM")],
  ["SIGINT", 130, ({ window }) => window.child.kill("SIGINT")],
  ["exit_app", 0, ({ main }) => void main.invoke("exit_app").catch(() => undefined)],
  [
    "the last desk window closed",
    0,
    async ({ display, main }) => {
      // The main window goes first by the window manager's close, its page asked; the desk's close then ends the program.
      closeAsWindowManager(display.display, `^${MAIN_TITLE}$`);
      await eventually(() => spawnSync("xdotool", ["search", "--name", `^${MAIN_TITLE}$`], { env: { ...process.env, DISPLAY: display.display } }).status !== 0, STEP_MS, "the main window gone");
      closeAsWindowManager(display.display, "^墨笺导演台$");
    },
    // Opened before the change.
    (main) =>
      main.invoke("plugin:webview|create_webview_window", {
        options: { label: "sorn-director", url: "/sorn/index.html", title: "墨笺导演台", width: 900, height: 600 },
      }),
  ],
];

test("every way of ending the real window writes the change and the words typed just before it", async (t) => {
  const missing = windowRunMissing() ?? (haveXdotool() ? null : "needs xdotool") ?? (existsSync(wmClose) ? null : "needs tarnis-wm-close in the build");
  if (missing) return t.skip(missing);
  const { folders, relay } = await setUp(windowWays);
  try {
    for (const [name, code, end, before] of windowWays) {
      await t.test(name, async () => {
        const projectId = `exit-${name}`;
        const run = await startWindowRun({ folders, relayUrl: relay.url });
        try {
          if (before) await step(run, "open a desk window", () => before(run.main));
          await changeJustBefore(run, projectId);
          await typeJustBefore(run);
          await step(run, `end by ${name}`, async () => {
            await end(run);
            assert.equal(await run.window.stop(), code);
          });
        } finally {
          await run.stop();
        }
        assert.deepEqual(await storedWords(folders.env, projectId), [{ type: "textAnnotationNode", text: WORD }]);
      });
    }
  } finally {
    relay.stop();
  }
});

test("the window manager's close with unsaved script text asks first: 取消 keeps the window, 保存 writes the outline and ends", async (t) => {
  const missing = windowRunMissing() ?? (haveXdotool() ? null : "needs xdotool") ?? (existsSync(wmClose) ? null : "needs tarnis-wm-close in the build");
  if (missing) return t.skip(missing);
  const folders = freshFolders();
  const relay = await startFakeRelay(folders.env);
  const run = await startWindowRun({ folders, relayUrl: relay.url });
  const editor = 'textarea[data-doc="outline.md"]';
  const ask = '[data-testid="unsaved-script-ask"]';
  const closeAsked = async (button) => {
    closeAsWindowManager(run.display.display, `^${MAIN_TITLE}$`);
    await run.main.click(`${ask} button`, { text: button, exact: true });
    await run.main.waitFor(ask, { state: "detached" });
  };
  let file;
  let typed;
  try {
    await step(run, "sign in and type into a new script project's outline", async () => {
      await signIn(run.main);
      await run.main.click('[data-panel="scriptWorkspace"]');
      await run.main.fill('[data-testid="script-name"]', "雪夜");
      await run.main.click('[data-testid="script-create"]');
      await run.main.click('[data-script="雪夜"] button');
      await run.main.waitFor(editor);
      const found = readdirSync(folders.root, { recursive: true }).find((path) => path.endsWith(join("雪夜", "outline.md")));
      assert.ok(found, "no outline.md of 雪夜 written");
      file = join(folders.root, found);
      typed = `${readFileSync(file, "utf8")}\n尾声：雪停了`;
      await run.main.fill(editor, typed);
    });
    const saved = readFileSync(file, "utf8");
    await step(run, "取消 keeps the window and the text", async () => {
      await closeAsked("取消");
      assert.equal(await run.main.value(editor), typed);
      assert.equal(readFileSync(file, "utf8"), saved);
    });
    await step(run, "保存 writes the outline and ends the program", async () => {
      await closeAsked("保存");
      assert.equal(await run.window.stop(), 0);
    });
  } finally {
    await run.stop();
    relay.stop();
  }
  assert.equal(readFileSync(file, "utf8"), typed);
});

// The desks' scene names: one kept as it is typed, one kept when the field is left.
const deskScenes = [
  ["墨笺导演台", "sorn-director", "/sorn/index.html", '[data-testid="scene-name"]'],
  ["总导演台", "director-desk-6", "/desk6/index.html", 'input[aria-label="scene name"]'],
];

test("a desk's scene name typed just before the window manager closes its window is kept whole", async (t) => {
  const missing = windowRunMissing() ?? (haveXdotool() ? null : "needs xdotool") ?? (existsSync(wmClose) ? null : "needs tarnis-wm-close in the build");
  if (missing) return t.skip(missing);
  const folders = freshFolders();
  const run = await startWindowRun({ folders });
  const open = (label, url, title) =>
    run.main.invoke("plugin:webview|create_webview_window", { options: { label, url, title, width: 900, height: 600 } });
  try {
    // The main window is shown (and given the keyboard) once its page is ready.
    await step(run, "the main page ready", () => run.main.waitFor('[data-app-state="login"]'));
    for (const [title, label, url, field] of deskScenes) {
      const desk = run.driver.steps(label);
      await step(run, `type ${title}'s scene name and close its window at once`, async () => {
        await open(label, url, title);
        // The display's keyboard focus to the desk's window, as a window manager gives it on a click.
        await eventually(
          () => {
            const env = { ...process.env, DISPLAY: run.display.display };
            spawnSync("xdotool", ["search", "--name", `^${title}$`, "windowfocus", "--sync"], { env, timeout: 10_000 });
            return spawnSync("xdotool", ["getwindowfocus", "getwindowname"], { env, encoding: "utf8" }).stdout.trim() === title;
          },
          STEP_MS,
          `${title} has the keyboard`,
        );
        await desk.click(field);
        await pressUntilFocused(run.display.display, desk, field, () => windowOrigin(run.display.display, title));
        xdotool(run.display.display, "key", "ctrl+a");
        xdotool(run.display.display, "type", "--delay", "20", WORD);
        closeAsWindowManager(run.display.display, `^${title}$`);
        await eventually(() => spawnSync("xdotool", ["search", "--name", `^${title}$`], { env: { ...process.env, DISPLAY: run.display.display } }).status !== 0, STEP_MS, `${title} closed`);
      });
      await step(run, `${title} opened again shows the name`, async () => {
        // Its closed page may still hold the driver's last question: the step goes to the new page.
        const closedPage = run.driver.pageOf.get(label);
        await open(label, url, title);
        await eventually(() => run.driver.pageOf.get(label) !== closedPage, STEP_MS, `${title}'s new page`);
        assert.equal(await desk.value(field), WORD);
      });
    }
  } finally {
    await run.stop();
  }
});

const browserWays = [
  ["SIGTERM", 143, (headless) => headless.child.kill("SIGTERM")],
  ["SIGINT", 130, (headless) => headless.child.kill("SIGINT")],
  ["exit_app on its input", 0, (headless) => void headless.invoke("exit_app").catch(() => undefined)],
  ["the end of its input", 0, (headless) => headless.child.stdin.end()],
];

test("every way of ending tarnis-headless in browser mode writes the change made just before it", async (t) => {
  const missing = ["tarnis-headless", "fake-relay"].filter((name) => !existsSync(join(buildDir, name)));
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  const { folders, relay } = await setUp(browserWays);
  try {
    for (const [name, code, end] of browserWays) {
      await t.test(name, async () => {
        const projectId = `exit-${name}`;
        const headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
        const lines = [];
        const { context, page } = await openMainPage(headless, folders.profile, lines);
        const run = { main: playwrightSteps(page), failure: (what) => keepFailure(`exit ${what}`, browserFailure({ page, headless, relay, lines })) };
        try {
          await changeJustBefore(run, projectId);
          await step(run, `end by ${name}`, async () => {
            const exited = new Promise((resolve) => headless.child.on("exit", (exitCode, signal) => resolve(exitCode ?? signal)));
            end(headless);
            assert.equal(await exited, code);
          });
        } finally {
          await context.close();
          if (headless.child.exitCode === null) headless.child.kill("SIGKILL");
        }
        assert.deepEqual(await storedWords(folders.env, projectId), [{ type: "textAnnotationNode" }]);
      });
    }
  } finally {
    relay.stop();
  }
});

/** The note the running program has stored in the project, once it has. */
const storedNote = (headless, projectId) =>
  eventually(
    async () => {
      const record = await headless.invoke("get_project_record", { projectId });
      return record.ok ? JSON.parse(record.value.nodesJson).find((node) => node.type === "textAnnotationNode") : undefined;
    },
    STEP_MS,
    "the note stored",
  );

// Each change is made on a project of its own with a note already stored, and the page's tab closed at
// once, within the change's save delay; then the browser. The program ends once no tab shows its window,
// and its next start has the change.
const tabChanges = [
  [
    "a node added",
    (page) =>
      page.evaluate(() => [...document.querySelectorAll("button")].find((button) => button.textContent.trim() === "添加节点").click()),
    (notes) => assert.equal(notes.length, 2),
  ],
  [
    "words typed into a node",
    (page) => page.locator('[data-node-type="textAnnotationNode"] textarea').fill("渡口的灯"),
    ([note]) => assert.equal(note.data.text, "渡口的灯"),
  ],
  [
    "a node moved",
    async (page) => {
      const title = await page.locator('[data-node-type="textAnnotationNode"] div.rounded-t-lg').boundingBox();
      await page.mouse.move(title.x + 20, title.y + 8);
      await page.mouse.down();
      await page.mouse.move(title.x + 220, title.y + 128, { steps: 6 });
      await page.mouse.up();
    },
    ([note], before) => assert.ok(note.position.x - before.position.x > 100, JSON.stringify([before.position, note.position])),
  ],
];

test("closing the tab, then the browser, in browser mode keeps the change made just before it", async (t) => {
  const missing = ["tarnis-headless", "fake-relay"].filter((name) => !existsSync(join(buildDir, name)));
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  const { folders, relay } = await setUp(tabChanges);
  try {
    for (const [name, change, check] of tabChanges) {
      await t.test(name, async () => {
        const projectId = `exit-${name}`;
        const headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
        const lines = [];
        const { context, page } = await openMainPage(headless, folders.profile, lines);
        const run = { main: playwrightSteps(page), failure: (what) => keepFailure(`tab ${what}`, browserFailure({ page, headless, relay, lines })) };
        let before;
        try {
          await changeJustBefore(run, projectId);
          before = await step(run, "the note stored", () => storedNote(headless, projectId));
          await step(run, `${name}, then the tab and the browser closed`, async () => {
            await change(page);
            await page.close();
            await context.close();
            await eventually(() => headless.child.exitCode !== null, STEP_MS, "the program's end once its tab closed", [headless.stderr]);
            assert.equal(headless.child.exitCode, 0);
          });
        } finally {
          await context.close();
          if (headless.child.exitCode === null) headless.child.kill("SIGKILL");
        }
        check((await storedNodes(folders.env, projectId)).filter((node) => node.type === "textAnnotationNode"), before);
      });
    }
  } finally {
    relay.stop();
  }
});
