// A save that fails is shown to the user until a save succeeds: the real page against tarnis-headless (and
// in the real window), with a project kept in a folder of its own. The folder is made unwritable by a type
// clash (a file where the project folder must go; the tests run as root, so permissions would not stop the
// write), then put back. While saves fail, every control stays visible and usable, nothing moves, and a
// switch to another project tells the failed save once, on the bar.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Headless,
  addNode,
  browserFailure,
  closeLeftOpen,
  endRun,
  ensureSignedIn,
  eventually,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  savedProject,
  seedProject,
  signIn,
  STEP_MS,
  startFakeRelay,
  startRelayAndHeadless,
} from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { startWindowRun, windowRunMissing } from "./road/window.mjs";

// Runs in the page: the controls of the title bar, the tabs, the rail and the project list whose middle
// shows something else (what covers them would take their clicks).
function coveredControls() {
  const controls = document.querySelectorAll(
    '[data-testid="title-bar"] button, main nav button, [data-panel], [data-testid="project-panel"] button, [data-testid="project-panel"] h2',
  );
  return [...controls]
    .filter((control) => {
      const box = control.getBoundingClientRect();
      if (box.width === 0 || box.bottom <= 0 || box.top >= innerHeight) return false;
      const shown = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return !shown || !(shown === control || control.contains(shown));
    })
    .map((control) => control.textContent.trim() || control.outerHTML.slice(0, 80));
}

/** While the save failure shows: no control is covered, the library and the script panel open, the canvas stays. */
async function controlsWorkWhileSavesFail(steps, covered, canvasBefore) {
  assert.deepEqual(await covered(), []);
  await steps.click('[data-testid="open-asset-library"]');
  await steps.waitFor('[data-testid="asset-library"]');
  await steps.click('[data-panel="scriptWorkspace"]');
  await steps.waitFor('[data-testid="script-panel"]');
  const canvasNow = await steps.box('[data-testid="canvas"]');
  assert.deepEqual([canvasNow.x, canvasNow.y], [canvasBefore.x, canvasBefore.y]);
}

let folders, relay, headless, context, page;
const consoleLines = [];
const projectId = "folder-project";
const otherProjectId = "plain-project";
const projectFolder = () => join(folders.root, "projects", projectId);

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  // A project with a folder of its own, in the list before the page loads (browser mode has no folder chooser).
  await seedProject(headless, projectId, "有文件夹的项目", join(folders.root, "projects"));
  await seedProject(headless, otherProjectId, "另一个项目");
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(() => endRun({ shot: [page, "save-failure.png"], browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

test("a save whose folder cannot be written is shown until a later save succeeds, and keeps the edit", async (t) => {
  if (!relay || !(await headless.has("login"))) {
    t.skip("this build has no relay sign-in");
    return;
  }
  const steps = playwrightSteps(page);
  await ensureSignedIn(steps);
  await page.locator(`[data-project-id="${projectId}"] button`).first().click();
  await addNode(steps, "textAnnotationNode");
  const note = page.locator('[data-node-type="textAnnotationNode"] textarea');
  await note.fill("第一稿");
  await savedProject(steps, projectId, (record) => record?.nodesJson.includes("第一稿"));
  const failure = page.locator(`[data-save-failed="${projectId}"]`);
  assert.equal(await failure.count(), 0);

  // The project's folder becomes a file: the next save cannot write its project.json.
  rmSync(projectFolder(), { recursive: true });
  writeFileSync(projectFolder(), "a file where the project folder must go");
  const canvasBefore = await page.getByTestId("canvas").boundingBox();
  await note.fill("第二稿");
  await failure.waitFor({ timeout: 60_000 });
  // The reason in plain words (the raw one goes to the log), over the content, which has not moved.
  const said = await failure.textContent();
  assert.match(said, /有文件夹的项目.*该放文件夹的地方是一个文件/);
  assert.doesNotMatch(said, /Failed|directory/);
  assert.deepEqual(await page.getByTestId("canvas").boundingBox(), canvasBefore);
  await controlsWorkWhileSavesFail(steps, () => page.evaluate(coveredControls), canvasBefore);
  // Both side panels closed again, for the edits below.
  await page.locator('[data-panel="scriptWorkspace"]').click();
  await page.getByTestId("open-asset-library").click();
  // The database kept the edit all the same; the project reads back as it.
  await savedProject(steps, projectId, (record) => record?.nodesJson.includes("第二稿"));

  // Another edit while the folder is still away fails as well, and the failure stays shown.
  await note.fill("第三稿");
  await savedProject(steps, projectId, (record) => record?.nodesJson.includes("第三稿"));
  assert.equal(await page.locator("[data-save-failed]").count(), 1);
  assert.ok(await failure.isVisible());

  // Switching to another project saves this one on the way, which fails too: told once, on the bar with
  // the project's name, and no dialog over it.
  const openProject = async (id) => {
    await page.locator(`[data-project-id="${id}"] button`).first().click();
    await page.locator(`[data-project-id="${id}"][aria-current="true"]`).waitFor();
  };
  await openProject(otherProjectId);
  assert.equal(await page.getByTestId("notice-text").count(), 0);
  assert.match(await failure.textContent(), /有文件夹的项目.*该放文件夹的地方是一个文件/);
  await openProject(projectId);

  // The folder back: the next save succeeds, and only then the failure goes.
  rmSync(projectFolder());
  await note.fill("第四稿");
  await failure.waitFor({ state: "detached", timeout: 60_000 });
  const file = JSON.parse(readFileSync(join(projectFolder(), "project.json"), "utf8"));
  assert.ok(file.nodesJson.includes("第四稿"), file.nodesJson);
});

test("the delete dialog names the project's own folder, and only that folder goes", async (t) => {
  if (!relay || !(await headless.has("login"))) {
    t.skip("this build has no relay sign-in");
    return;
  }
  const steps = playwrightSteps(page);
  await ensureSignedIn(steps);
  const root = join(folders.root, "projects");
  writeFileSync(join(root, "beside.txt"), "a file of the user's beside the project");
  await page.locator(`[data-project-id="${projectId}"]`).getByRole("button", { name: "删除", exact: true }).click();
  const dialog = page.getByRole("dialog");
  assert.equal(await dialog.getByTestId("deleted-folder").textContent(), projectFolder());
  await dialog.locator('input[name="delete-folder"]').check();
  await dialog.getByTestId("confirm-delete").click();
  await eventually(() => !existsSync(projectFolder()), STEP_MS, "the project's folder deleted");
  assert.ok(existsSync(join(root, "beside.txt")), "the chosen root and what else it holds stay");
});

test("a new project whose first save fails is told once, in the dialog, and leaves no bar behind", async (t) => {
  if (!relay || !(await headless.has("login"))) {
    t.skip("this build has no relay sign-in");
    return;
  }
  const steps = playwrightSteps(page);
  await ensureSignedIn(steps);
  // The store refuses every new project row, as a full or broken disk would.
  const database = readdirSync(join(folders.root, "data"), { recursive: true }).find((p) => p.endsWith("projects.db"));
  assert.ok(database, "the program's database");
  const sql = (statement) => execFileSync("sqlite3", [join(folders.root, "data", database), statement]);
  sql("CREATE TRIGGER refuse_new_projects BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  try {
    await page.getByRole("button", { name: "新建项目" }).click();
    await page.locator('input[name="project-name"]').fill("存不下的项目");
    await page.getByRole("button", { name: "创建", exact: true }).click();
    await page.getByTestId("notice-text").waitFor();
    assert.equal(await page.locator("[data-save-failed]").count(), 0);
    assert.equal(await page.locator("[data-project-id]", { hasText: "存不下的项目" }).count(), 0);
    await page.keyboard.press("Escape");
  } finally {
    sql("DROP TRIGGER refuse_new_projects");
  }
});

test("in the real window, a failing save covers no control: the library and the script panel open", async (t) => {
  const missing = windowRunMissing();
  if (missing) return t.skip(missing);
  const folders = freshFolders();
  const root = join(folders.root, "projects");
  mkdirSync(root);
  const relay = await startFakeRelay(folders.env);
  // The project in the store before the program starts, so that its first list holds it.
  const seeder = await Headless.start(folders.env);
  await seedProject(seeder, projectId, "有文件夹的项目", root);
  await seeder.stop();
  const run = await startWindowRun({ folders, relayUrl: relay.url, extraSteps: { coveredControls } });
  const { driver, main } = run;
  try {
    await step(run, "sign in and open a project kept in a folder of its own", async () => {
      await eventually(() => driver.seen.has("main"), 120_000, "the main page's driver");
      await signIn(main);
      await main.click(`[data-project-id="${projectId}"] button`);
      await addNode(main, "textAnnotationNode");
      await main.fill('[data-node-type="textAnnotationNode"] textarea', "第一稿");
      await savedProject(main, projectId, (record) => record?.nodesJson.includes("第一稿"));
    });
    await step(run, "a failing save covers no control", async () => {
      const folder = join(root, projectId);
      rmSync(folder, { recursive: true });
      writeFileSync(folder, "a file where the project folder must go");
      const canvasBefore = await main.box('[data-testid="canvas"]');
      await main.fill('[data-node-type="textAnnotationNode"] textarea', "第二稿");
      await main.waitFor(`[data-save-failed="${projectId}"]`);
      await controlsWorkWhileSavesFail(main, () => driver.run("main", "coveredControls", []), canvasBefore);
    });
  } finally {
    await run.stop();
    relay.stop();
  }
});
