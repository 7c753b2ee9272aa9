// The script workspace and the comic studio in headless Chromium against tarnis-headless: folders written
// through the file-system plug-in into the Documents folder, listed again after a reload, bound to the open
// project, and an unsafe script name refused without writing anything.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { Headless, freshFolders, openMainPage, startFakeRelay } from "./programs.mjs";

let folders, relay, headless, context, page;
const consoleLines = [];

before(async () => {
  folders = freshFolders();
  relay = await startFakeRelay(folders.env);
  headless = await Headless.start(folders.env, relay ? ["--relay-url", relay.url] : []);
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(async () => {
  await context?.close();
  await headless?.stop();
  relay?.stop();
  if (process.env.TARNIS_E2E_VERBOSE) console.log(consoleLines.join("\n"));
});

const workspace = () => join(folders.env.HOME, "Documents", "storyboard-workspace");

async function signedInWithProject(t) {
  if (!relay || !(await headless.has("login")) || !(await headless.has("update_project_script_binding"))) {
    t.skip("this build has no relay sign-in or project store");
    return null;
  }
  await page.waitForSelector('[data-app-state="login"], [data-app-state="ready"]', { timeout: 15_000 });
  if ((await page.getAttribute("[data-app-state]", "data-app-state")) === "login") {
    await page.fill('input[name="username"]', "demo");
    await page.fill('input[name="password"]', "demo");
    await page.getByRole("button", { name: "登录", exact: true }).click();
  }
  await page.waitForSelector('[data-app-state="ready"]', { timeout: 15_000 });
  if (!(await page.locator("[data-project-id]", { hasText: "剧本绑定" }).count())) {
    await page.getByRole("button", { name: "新建项目" }).click();
    await page.fill('input[name="project-name"]', "剧本绑定");
    await page.keyboard.press("Enter");
  }
  const row = page.locator("[data-project-id]", { hasText: "剧本绑定" });
  await row.waitFor();
  return row.getAttribute("data-project-id");
}

test("a script project is written through the file plug-in, bound, and listed again after a reload", async (t) => {
  const projectId = await signedInWithProject(t);
  if (!projectId) return;
  await page.locator('[data-panel="scriptWorkspace"]').click();
  const panel = page.getByTestId("script-panel");
  await panel.waitFor();

  await panel.getByTestId("script-name").fill("../逃逸");
  await panel.getByTestId("script-create").click();
  await page.getByRole("dialog").getByText(/项目名不能包含/).waitFor();
  await page.keyboard.press("Escape");
  assert.deepEqual(readdirSync(workspace()), []);

  await panel.getByTestId("script-name").fill("雪夜");
  await panel.getByTestId("script-create").click();
  const item = panel.locator('[data-script="雪夜"]');
  await item.waitFor();
  const state = JSON.parse(readFileSync(join(workspace(), "雪夜", ".project-state.json"), "utf8"));
  assert.equal(state.name, "雪夜");
  assert.equal(state.stages.outline, "pending");
  for (const file of ["outline.md", "character.md", "chapter_index.md"]) assert.ok(existsSync(join(workspace(), "雪夜", file)));

  await panel.getByRole("button", { name: /新增一集/ }).click();
  await panel.getByRole("button", { name: "第1集" }).waitFor();
  assert.ok(existsSync(join(workspace(), "雪夜", "chapters", "Episode-01.md")));
  assert.ok(existsSync(join(workspace(), "雪夜", "storyboard", "ep01")));

  await item.getByRole("button", { name: "绑定到当前项目" }).click();
  await item.getByText("已绑定").waitFor();
  const record = await headless.invoke("get_project_record", { projectId });
  assert.equal(record.value.scriptProjectName, "雪夜");
  assert.equal(record.value.scriptProjectDir, join(workspace(), "雪夜"));

  await page.reload();
  await page.waitForSelector('[data-app-state="ready"]', { timeout: 15_000 });
  await page.locator('[data-panel="scriptWorkspace"]').click();
  await page.getByTestId("script-panel").locator('[data-script="雪夜"]').waitFor();
});

test("a comic work gets its sanitised folder, a chapter, and is deleted again", async (t) => {
  if (!(await signedInWithProject(t))) return;
  await page.locator('[data-panel="comicStudio"]').click();
  const panel = page.getByTestId("comic-panel");
  await panel.waitFor();
  await panel.getByTestId("comic-title").fill(" 夜:航 ");
  await panel.getByTestId("comic-create").click();
  const item = panel.locator('[data-comic="夜航"]');
  await item.waitFor();
  const dir = join(workspace(), "comics", "夜航");
  assert.equal(JSON.parse(readFileSync(join(dir, "comic.json"), "utf8")).version, 1);
  await panel.getByRole("button", { name: /新增章节/ }).click();
  await panel.getByText("001", { exact: true }).waitFor();
  assert.ok(existsSync(join(dir, "chapters", "001", "board.json")));

  await item.getByRole("button", { name: "删除" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "删除" }).click();
  await item.waitFor({ state: "detached" });
  assert.equal(existsSync(dir), false);
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});
