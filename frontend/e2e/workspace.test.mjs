// The script workspace and the comic studio in headless Chromium against tarnis-headless: folders written
// through the file-system plug-in into the Documents folder, listed again after a reload, bound to the open
// project, and an unsafe script name refused without writing anything. Also what the page sends outside the
// back end: a draft from the relay's writing service (its own origin, so the bearer header goes through a
// preflight), and a mirror job's reference image through the image host (fake-image-host).

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import {
  createProject,
  endRun,
  ensureSignedIn,
  eventually,
  freshFolders,
  openMainPage,
  playwrightSteps,
  startFakeProgram,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, imageHost, headless, context, page;
const consoleLines = [];
// What the page asked of the back end (the bridge's invoke bodies) and of other origins.
const invokes = [];
const outside = [];
// A 1 × 1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

before(async () => {
  folders = freshFolders();
  imageHost = await startFakeProgram("fake-image-host", folders.env);
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
  page.on("request", (request) => {
    if (request.url().endsWith("/__tarnis__/invoke")) invokes.push(request.postData() ?? "");
    else if (!request.url().startsWith(headless.url)) outside.push(request);
  });
});

after(() => endRun({ browser: context, programs: [headless, relay, imageHost], lines: consoleLines }));

const workspace = () => join(folders.env.HOME, "Documents", "storyboard-workspace");

async function signedInWithProject(t) {
  if (!relay || !(await headless.has("login")) || !(await headless.has("update_project_script_binding"))) {
    t.skip("this build has no relay sign-in or project store");
    return null;
  }
  const steps = playwrightSteps(page);
  await ensureSignedIn(steps);
  const row = page.locator("[data-project-id]", { hasText: "剧本绑定" });
  if (await row.count()) return row.getAttribute("data-project-id");
  return createProject(steps, "剧本绑定");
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

test("the writing service drafts the outline with the session as bearer; a draft over saved text waits and can be undone", async (t) => {
  if (!(await signedInWithProject(t))) return;
  const panel = page.getByTestId("script-panel");
  if (!(await panel.isVisible())) await page.locator('[data-panel="scriptWorkspace"]').click();
  await panel.locator('[data-script="雪夜"] button').first().click();
  await panel.getByRole("button", { name: "AI 写作" }).click();

  // Marking the stage done is the draft's last step.
  const state = join(workspace(), "雪夜", ".project-state.json");
  await eventually(() => JSON.parse(readFileSync(state, "utf8")).stages.outline === "done", 20_000, "the outline stage done", consoleLines);
  assert.equal(readFileSync(join(workspace(), "雪夜", "outline.md"), "utf8"), "# outline · 雪夜\n\n草稿\n");

  // Created, followed and read on the relay's own origin, each with the session as bearer.
  const calls = outside.filter((request) => request.url().includes("/api/relay/script/"));
  const paths = calls.map((request) => `${request.method()} ${new URL(request.url()).pathname}`);
  assert.equal(paths[0], "POST /api/relay/script/api/tasks");
  assert.equal(paths.at(-1), "GET /api/relay/script/api/tasks/st-1/result");
  const session = (await headless.invoke("get_session_info")).value.session_id;
  for (const request of calls) assert.equal(request.headers().authorization, `Bearer ${session}`);
  assert.notEqual(new URL(calls[0].url()).origin, new URL(headless.url).origin);

  // A draft over saved text waits in the editor until it is saved; the text it replaced comes back.
  const outline = join(workspace(), "雪夜", "outline.md");
  const editor = panel.locator("textarea");
  await editor.fill("我的大纲");
  await panel.getByRole("button", { name: "保存", exact: true }).click();
  await eventually(() => readFileSync(outline, "utf8") === "我的大纲", 5_000, "the outline saved", consoleLines);
  await panel.getByRole("button", { name: "AI 写作" }).click();
  await panel.getByTestId("draft-offer").waitFor({ timeout: 20_000 });
  assert.equal(readFileSync(outline, "utf8"), "我的大纲");
  assert.equal(await editor.inputValue(), "# outline · 雪夜\n\n草稿\n");
  await panel.getByRole("button", { name: "保存草稿", exact: true }).click();
  await eventually(() => readFileSync(outline, "utf8").includes("草稿"), 5_000, "the draft saved", consoleLines);
  await panel.getByRole("button", { name: "恢复上一版", exact: true }).click();
  await eventually(() => readFileSync(outline, "utf8") === "我的大纲", 5_000, "the outline restored", consoleLines);
  assert.equal(await editor.inputValue(), "我的大纲");
});

test("a mirror job's reference image goes through the image host, and without a host nothing is uploaded", async (t) => {
  if (!imageHost || !(await signedInWithProject(t)) || !(await headless.has("comfy_mirror_run"))) {
    return t.skip("this build has no image host or mirror commands");
  }
  const runs = () => invokes.filter((body) => body.includes('"comfy_mirror_run"'));
  await page.locator('[data-panel="comfyMirror"]').click();
  const panel = page.getByTestId("comfy-mirror-panel");
  await panel.locator('input[type="file"]').setInputFiles({ name: "ref.png", mimeType: "image/png", buffer: PNG });

  await panel.getByRole("button", { name: "提交" }).click();
  await page.getByRole("dialog").getByText("请先在设置里填写图床地址").waitFor();
  await page.keyboard.press("Escape");
  assert.equal(runs().length, 0);
  assert.equal(outside.filter((request) => request.url().startsWith(imageHost.url)).length, 0);
  assert.equal((await fetch(`${imageHost.url}/images/1`)).status, 404);

  await page.getByTestId("open-settings").click();
  await page.locator('[data-tab="comfy"]').click();
  await page.fill('input[name="image-host-url"]', `${imageHost.url}/upload`);
  await page.getByRole("dialog").getByRole("button", { name: "保存" }).click();
  await page.getByRole("dialog").getByText("已保存").waitFor();
  await page.keyboard.press("Escape");

  const ran = page.waitForResponse((response) => response.url().endsWith("/__tarnis__/invoke") && (response.request().postData() ?? "").includes('"comfy_mirror_run"'));
  await panel.getByRole("button", { name: "提交" }).click();
  const url = `${imageHost.url}/images/1`;
  // The job as the relay received it (the fake relay answers a job with what it was sent).
  assert.deepEqual(JSON.parse(await (await ran).text()).refs, [url]);
  assert.deepEqual(Buffer.from(await (await fetch(url)).arrayBuffer()), PNG);
  // This relay's echo names no task to follow, which the panel reports.
  await page.getByRole("dialog").getByText("task_id").waitFor();
  await page.keyboard.press("Escape");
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
