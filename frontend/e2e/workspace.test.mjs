// The script workspace and the comic studio in headless Chromium against tarnis-headless: folders written
// through the file-system plug-in into the Documents folder (named in GBK bytes here, so the panels say why
// and work from HOME's own "Documents"), listed again after a reload, bound to the open
// project, an episode's storyboard read and drafted (with sampling set under 高级), a storyboard folder of the
// user's choice scanned, a comic chapter's panel version written from a canvas image, and
// an unsafe script name refused without writing anything. Also what the page sends outside the
// back end: a draft from the relay's writing service (its own origin, so the bearer header goes through a
// preflight), and a mirror job's reference image through the image host (fake-image-host). This relay lists
// no Jimeng release, so the Jimeng panel says so instead of offering an install.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_MS,
  addNode,
  browserFailure,
  closeLeftOpen,
  createProject,
  endRun,
  ensureSignedIn,
  eventually,
  freshFolders,
  keepFailures,
  Headless,
  openMainPage,
  playwrightSteps,
  recordCalls,
  recordedCalls,
  setImageHost,
  startFakeProgram,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, imageHost, headless, context, page;
const consoleLines = [];
// What the page asked of other origins (its calls to the back end are recorded in the page).
const outside = [];
// A 1 × 1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

before(async () => {
  folders = freshFolders();
  // The user's Documents folder named in GBK bytes (文档), as a system set up under a GBK locale names it: the
  // page cannot name it, so the workspace works from HOME's own "Documents" and the panels say why.
  const gbk = Buffer.from([0xce, 0xc4, 0xb5, 0xb5]);
  mkdirSync(Buffer.concat([Buffer.from(`${folders.env.HOME}/`), gbk]));
  writeFileSync(
    join(folders.env.XDG_CONFIG_HOME, "user-dirs.dirs"),
    Buffer.concat([Buffer.from('XDG_DOCUMENTS_DIR="$HOME/'), gbk, Buffer.from('"\n')]),
  );
  imageHost = await startFakeProgram("fake-image-host", folders.env);
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines, { prepare: recordCalls }));
  page.on("request", (request) => {
    if (!request.url().startsWith(headless.url)) outside.push(request);
  });
});

after(() => endRun({ browser: context, programs: [headless, relay, imageHost], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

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
  const elsewhere = await panel.getByTestId("workspace-elsewhere").textContent();
  assert.match(elsewhere, /^文档文件夹用不了：“.*\/home\/\uFFFDĵ\uFFFD”里有不是 UTF-8 编码的名字/);
  assert.ok(elsewhere.endsWith(`剧本和漫画暂时放在“${workspace()}”。`), elsewhere);

  await panel.getByTestId("script-name").fill("../逃逸");
  await panel.getByTestId("script-create").click();
  await page.getByRole("dialog").getByText(/项目名不能包含/).waitFor();
  await page.keyboard.press("Escape");
  assert.deepEqual(readdirSync(workspace()), []);

  await panel.getByTestId("script-name").fill("雪夜");
  await panel.getByLabel("题材").selectOption({ label: "悬疑" });
  await panel.getByTestId("script-create").click();
  const item = panel.locator('[data-script="雪夜"]');
  await item.waitFor();
  const state = JSON.parse(readFileSync(join(workspace(), "雪夜", ".project-state.json"), "utf8"));
  assert.equal(state.name, "雪夜");
  // Kept as its slug, shown by its name.
  assert.equal(state.genre, "xuanyi");
  assert.equal(await item.locator("[data-genre]").innerText(), "悬疑");
  assert.equal(state.stages.outline, "pending");
  for (const file of ["outline.md", "character.md", "chapter_index.md"]) assert.ok(existsSync(join(workspace(), "雪夜", file)));

  await panel.getByRole("button", { name: /新增一集/ }).click();
  await panel.getByRole("button", { name: "第1集" }).waitFor();
  assert.ok(existsSync(join(workspace(), "雪夜", "chapters", "Episode-01.md")));
  assert.ok(existsSync(join(workspace(), "雪夜", "storyboard", "ep01")));

  // The episode's storyboard folder: its Markdown read by the back end, and the scan where the project's
  // storyboard folder has the scan's layout.
  const storyboard = join(workspace(), "雪夜", "storyboard");
  writeFileSync(join(storyboard, "ep01", "shots.md"), "# 第一集镜头\n1. 远景");
  mkdirSync(join(storyboard, "outputs", "ep01"), { recursive: true });
  writeFileSync(join(storyboard, "outputs", "ep01", "02-seedance-prompts.md"), "镜头提示词");
  const episode = panel.getByTestId("episode-storyboard");
  await episode.getByRole("button", { name: "刷新" }).click();
  await episode.getByRole("button", { name: "shots.md" }).click();
  await episode.getByTestId("storyboard-markdown").getByText("# 第一集镜头").waitFor();
  await episode.getByTestId("storyboard-scan").getByRole("button", { name: "outputs/ep01/02-seedance-prompts.md" }).click();
  await episode.getByTestId("storyboard-markdown").getByText("镜头提示词").waitFor();
  assert.ok((await recordedCalls(page)).some((call) => call.text.includes('"scan_storyboard_directory"')));

  await item.getByRole("button", { name: "绑定到当前项目" }).click();
  await item.getByText("已绑定").waitFor();
  const record = await headless.invoke("get_project_record", { projectId });
  assert.equal(record.value.scriptProjectName, "雪夜");
  assert.equal(record.value.scriptProjectDir, join(workspace(), "雪夜"));

  await page.reload();
  await page.waitForSelector('[data-app-state="ready"]');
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
  await eventually(() => JSON.parse(readFileSync(state, "utf8")).stages.outline === "done", STEP_MS, "the outline stage done", consoleLines);
  assert.equal(readFileSync(join(workspace(), "雪夜", "outline.md"), "utf8"), "# outline · 雪夜\n\n草稿\n");

  // Created, followed and read on the relay's own origin, each with the session as bearer.
  const calls = outside.filter((request) => request.url().includes("/api/relay/script/"));
  const paths = calls.map((request) => `${request.method()} ${new URL(request.url()).pathname}`);
  assert.equal(paths[0], "POST /api/relay/script/api/tasks");
  assert.equal(paths.at(-1), "GET /api/relay/script/api/tasks/st-1/result");
  const session = (await headless.invoke("get_session_info")).value.session_id;
  for (const request of calls) assert.equal(request.headers().authorization, `Bearer ${session}`);
  assert.notEqual(new URL(calls[0].url()).origin, new URL(headless.url).origin);
  // Sampling left untouched under 高级: the task carries none of it, as before there was any.
  const task = JSON.parse(calls[0].postData());
  assert.deepEqual(["temperature", "max_tokens", "top_p"].filter((key) => key in task), []);

  // A draft over saved text waits in the editor until it is saved; the text it replaced comes back.
  const outline = join(workspace(), "雪夜", "outline.md");
  const editor = panel.locator("textarea");
  await editor.fill("我的大纲");
  await panel.getByRole("button", { name: "保存", exact: true }).click();
  await eventually(() => readFileSync(outline, "utf8") === "我的大纲", STEP_MS, "the outline saved", consoleLines);
  await panel.getByRole("button", { name: "AI 写作" }).click();
  await panel.getByTestId("draft-offer").waitFor();
  assert.equal(readFileSync(outline, "utf8"), "我的大纲");
  assert.equal(await editor.inputValue(), "# outline · 雪夜\n\n草稿\n");
  await panel.getByRole("button", { name: "保存草稿", exact: true }).click();
  await eventually(() => readFileSync(outline, "utf8").includes("草稿"), STEP_MS, "the draft saved", consoleLines);
  await panel.getByRole("button", { name: "恢复上一版", exact: true }).click();
  await eventually(() => readFileSync(outline, "utf8") === "我的大纲", STEP_MS, "the outline restored", consoleLines);
  // The file is written before the editor shows what it restored.
  await eventually(async () => (await editor.inputValue()) === "我的大纲", STEP_MS, "the restored outline shown", consoleLines);

  // What the editor showed, saved or not, is what a saved draft keeps: edits made over the saved outline,
  // and a text typed into an empty document and never saved, come back exactly.
  const draftOver = async (file, typed) => {
    await editor.fill(typed);
    await panel.getByRole("button", { name: "AI 写作" }).click();
    await panel.getByTestId("draft-offer").waitFor();
    await panel.getByRole("button", { name: "保存草稿", exact: true }).click();
    await eventually(() => readFileSync(file, "utf8").includes("草稿"), STEP_MS, "the draft saved", consoleLines);
    await panel.getByRole("button", { name: "恢复上一版", exact: true }).click();
    await eventually(() => readFileSync(file, "utf8") === typed, STEP_MS, "the typed text restored", consoleLines);
    await eventually(async () => (await editor.inputValue()) === typed, STEP_MS, "the typed text shown", consoleLines);
  };
  await draftOver(outline, "我的大纲\n第二幕：雪夜里的船，还没保存");
  // Edits not saved over a restored text are what 恢复 keeps in their place: a second 恢复 brings them back.
  const edited = "我的大纲\n第二幕：雪夜里的船，改过，还没保存";
  await editor.fill(edited);
  await panel.getByRole("button", { name: "恢复上一版", exact: true }).click();
  await eventually(async () => (await editor.inputValue()).includes("草稿"), STEP_MS, "the draft back", consoleLines);
  await panel.getByRole("button", { name: "恢复上一版", exact: true }).click();
  await eventually(() => readFileSync(outline, "utf8") === edited, STEP_MS, "the edits restored", consoleLines);
  await panel.getByRole("button", { name: "人物", exact: true }).click();
  await eventually(async () => (await editor.inputValue()) === "", STEP_MS, "the empty character document shown", consoleLines);
  await draftOver(join(workspace(), "雪夜", "character.md"), "林：二十岁，船夫，只写在编辑器里");
});

test("an episode's storyboard is drafted from its script by the writing service: shots in storyboard/ep01, the stage done", async (t) => {
  if (!(await signedInWithProject(t))) return;
  const panel = page.getByTestId("script-panel");
  if (!(await panel.isVisible())) await page.locator('[data-panel="scriptWorkspace"]').click();
  await panel.locator('[data-script="雪夜"] button').first().click();
  const project = join(workspace(), "雪夜");
  assert.equal(JSON.parse(readFileSync(join(project, ".project-state.json"), "utf8")).stages.storyboard, "pending");

  await panel.getByRole("button", { name: "第1集", exact: true }).click();
  await panel.locator('textarea[data-doc="chapters/Episode-01.md"]').fill("林在雨夜等船。\n\n船来了，她上了船。");
  await panel.getByRole("button", { name: "保存", exact: true }).click();
  const chapter = join(project, "chapters", "Episode-01.md");
  await eventually(() => readFileSync(chapter, "utf8").includes("船来了"), STEP_MS, "the episode saved", consoleLines);

  await panel.getByRole("button", { name: "本集分镜", exact: true }).click();
  await panel.locator('textarea[data-doc="storyboard/ep01/storyboard.md"]').waitFor();
  // Under 高级, a temperature and a token limit for this draft.
  await panel.getByTestId("sampling").locator("summary").click();
  await panel.locator('input[name="sampling-temperature-on"]').check();
  await panel.locator('input[name="sampling-temperature"]').fill("0.3");
  await panel.locator('input[name="sampling-temperature"]').press("Enter");
  await panel.locator('input[name="sampling-maxTokens-on"]').check();
  const drafts = outside.length;
  await panel.getByRole("button", { name: "AI 写作" }).click();
  const state = join(project, ".project-state.json");
  await eventually(() => JSON.parse(readFileSync(state, "utf8")).stages.storyboard === "done", STEP_MS, "the storyboard stage done", consoleLines);
  const created = outside.slice(drafts).find((request) => request.method() === "POST" && request.url().endsWith("/api/relay/script/api/tasks"));
  const task = JSON.parse(created.postData());
  assert.deepEqual([task.temperature, task.max_tokens, "top_p" in task], [0.3, 2048, false]);
  assert.equal(
    readFileSync(join(project, "storyboard", "ep01", "storyboard.md"), "utf8"),
    "# 第1集 分镜\n\n| 镜头 | 画面 | 机位/运镜 |\n| --- | --- | --- |\n| 1 | 林在雨夜等船。 | 固定 |\n| 2 | 船来了，她上了船。 | 固定 |\n",
  );
  // The episode's view shows the shots, not only the file's name.
  const shots = panel.getByTestId("episode-storyboard").getByTestId("storyboard-shots");
  await shots.locator('[data-shot="2"]').getByText("船来了，她上了船。").waitFor();
  assert.equal(await shots.locator('[data-shot="1"] td').last().innerText(), "固定");
  // Shots typed over it and a second draft saved over them: 恢复 shows the typed shots below as well.
  const typedShots = "# 第1集 分镜\n\n| 镜头 | 画面 | 机位/运镜 |\n| --- | --- | --- |\n| 1 | 码头，雨 | 推 |\n";
  await panel.locator("textarea").fill(typedShots);
  await panel.getByRole("button", { name: "AI 写作" }).click();
  await panel.getByRole("button", { name: "保存草稿", exact: true }).click();
  await shots.locator('[data-shot="2"]').waitFor();
  await panel.getByRole("button", { name: "恢复上一版", exact: true }).click();
  await shots.locator('[data-shot="1"]').getByText("码头，雨").waitFor();
  assert.equal(await shots.locator('[data-shot="2"]').count(), 0);

  // A storyboard folder elsewhere, chosen by the user (browser mode: typed into the page's folder entry),
  // is scanned and shown as the project's own.
  const elsewhere = join(folders.env.HOME, "外部分镜");
  mkdirSync(join(elsewhere, "assets"), { recursive: true });
  mkdirSync(join(elsewhere, "outputs", "ep03"), { recursive: true });
  writeFileSync(join(elsewhere, "assets", "character-prompts.md"), "林：黑伞，旧风衣");
  writeFileSync(join(elsewhere, "outputs", "ep03", "02-seedance-prompts.md"), "镜头一：码头，雨");
  const storyboard = panel.getByTestId("episode-storyboard");
  await storyboard.getByRole("button", { name: "选择文件夹…" }).click();
  await storyboard.locator('input[name="storyboard-folder"]').fill(join(folders.env.HOME, "没有这个文件夹"));
  await storyboard.getByRole("button", { name: "扫描", exact: true }).click();
  await page.getByRole("dialog").getByText("目录不存在").waitFor();
  await page.keyboard.press("Escape");
  await storyboard.locator('input[name="storyboard-folder"]').fill(elsewhere);
  await storyboard.getByRole("button", { name: "扫描", exact: true }).click();
  const scanned = storyboard.getByTestId("chosen-folder-scan");
  assert.equal(await scanned.getAttribute("data-root"), elsewhere);
  await scanned.getByText("EP03", { exact: true }).waitFor();
  await scanned.getByRole("button", { name: "outputs/ep03/02-seedance-prompts.md" }).click();
  await storyboard.getByTestId("storyboard-markdown").getByText("镜头一：码头，雨").waitFor();
  assert.equal(await scanned.getByRole("button", { name: "assets/character-prompts.md" }).count(), 1);
});

test("a mirror job's reference image goes through the image host, and without a host nothing is uploaded", async (t) => {
  if (!imageHost || !(await signedInWithProject(t)) || !(await headless.has("comfy_mirror_run"))) {
    return t.skip("this build has no image host or mirror commands");
  }
  const runs = async () => (await recordedCalls(page)).filter((call) => call.text.includes('"comfy_mirror_run"'));
  await page.locator('[data-panel="comfyMirror"]').click();
  const panel = page.getByTestId("comfy-mirror-panel");
  // Its controls speak the page's language, the file input's too.
  for (const name of ["测试连接", "释放显存", "通道配置", "选择图片…"]) await panel.getByRole("button", { name, exact: true }).waitFor();
  await panel.getByPlaceholder("工作流（JSON）").waitFor();
  assert.equal(await panel.getByTestId("images-chosen").innerText(), "未选择图片");
  // This relay answers the channel configuration with the signed request it was sent: none of it is a setting.
  await panel.getByRole("button", { name: "通道配置", exact: true }).click();
  const answer = panel.locator('[data-testid="mirror-answer"][data-asked="channelConfig"]');
  await answer.waitFor();
  assert.deepEqual((await answer.innerText()).split(/\n+/), ["通道配置", "没有可显示的设置"]);
  await panel.locator('input[type="file"]').setInputFiles({ name: "ref.png", mimeType: "image/png", buffer: PNG });
  assert.equal(await panel.getByTestId("images-chosen").innerText(), "已选 1 张：ref.png");

  await panel.getByRole("button", { name: "提交" }).click();
  await page.getByRole("dialog").getByText("参考图要先传到图床才能发出：请先在 设置 → 模型与密钥 里填写图床地址").waitFor();
  await page.keyboard.press("Escape");
  assert.equal((await runs()).length, 0);
  assert.equal(outside.filter((request) => request.url().startsWith(imageHost.url)).length, 0);
  assert.equal((await fetch(`${imageHost.url}/images/1`)).status, 404);

  await setImageHost(page, `${imageHost.url}/upload`);

  await panel.getByRole("button", { name: "提交" }).click();
  const url = `${imageHost.url}/images/1`;
  // The job as the relay received it (the fake relay answers a job with what it was sent).
  const [ran] = await eventually(async () => {
    const done = (await runs()).filter((call) => call.reply !== undefined);
    return done.length > 0 && done;
  }, STEP_MS, "the mirror job's reply", consoleLines);
  assert.deepEqual(JSON.parse(ran.reply).refs, [url]);
  assert.deepEqual(Buffer.from(await (await fetch(url)).arrayBuffer()), PNG);
  // This relay's echo names no task to follow, which the panel says in its own words.
  await page.getByRole("dialog").getByText("镜像没有给出任务编号，这个任务没法跟进").waitFor();
  await page.keyboard.press("Escape");
});

test("a comic work on its folders: story, asset folders, a chapter with a panel version from a canvas image, an export, and deletion", async (t) => {
  const projectId = await signedInWithProject(t);
  if (!projectId) return;
  // An image on the canvas, for the panel's version.
  const steps = playwrightSteps(page);
  if (!(await page.getByTestId("canvas").count())) await page.locator(`[data-project-id="${projectId}"] button`).first().click();
  await page.getByTestId("canvas").waitFor();
  if (!(await page.locator('[data-node-type="uploadNode"] img').count())) {
    await addNode(steps, "uploadNode");
    const upload = page.locator('[data-node-type="uploadNode"]').last();
    await upload.getByLabel("图片地址").fill(`${relay.url}/media/image-1.png`);
    await upload.getByRole("button", { name: "OK" }).click();
    await upload.locator("img").waitFor();
  }
  await page.locator('[data-panel="comicStudio"]').click();
  const panel = page.getByTestId("comic-panel");
  await panel.waitFor();
  await panel.getByTestId("comic-title").fill(" 夜:航 ");
  await panel.getByLabel("阅读方向").selectOption({ label: "从右到左" });
  await panel.getByTestId("comic-create").click();
  const item = panel.locator('[data-comic="夜航"]');
  await item.waitFor();
  const dir = join(workspace(), "comics", "夜航");
  const comic = JSON.parse(readFileSync(join(dir, "comic.json"), "utf8"));
  assert.equal(comic.version, 1);
  assert.equal(comic.reading_direction, "rtl");
  assert.deepEqual(JSON.parse(readFileSync(join(dir, ".state.json"), "utf8")), { version: 1, current_chapter: null, last_task_id: null });

  const work = panel.getByTestId("comic-work");
  await work.getByLabel("故事原文").fill("雨夜，船靠岸。");
  await work.getByRole("button", { name: "保存原文" }).click();
  await eventually(() => existsSync(join(dir, "story", "origin.txt")) && readFileSync(join(dir, "story", "origin.txt"), "utf8") === "雨夜，船靠岸。", STEP_MS, "the story saved");
  await work.getByLabel("角色 名称").fill("船/夫");
  await work.getByRole("button", { name: "添加", exact: true }).click();
  await work.getByTestId("comic-assets").getByText("船夫").waitFor();
  assert.ok(existsSync(join(dir, "characters", "船夫")));

  await panel.getByRole("button", { name: /新增章节/ }).click();
  const chapter = work.getByTestId("comic-chapter");
  await chapter.waitFor();
  const chapterDir = join(dir, "chapters", "001");
  assert.ok(existsSync(join(chapterDir, "board.json")) && existsSync(join(chapterDir, "chapter_end.json")));
  assert.equal(JSON.parse(readFileSync(join(dir, ".state.json"), "utf8")).current_chapter, 1);

  await chapter.getByRole("button", { name: /新增分格/ }).click();
  const panelRow = chapter.locator('[data-panel-id="01"]');
  // The description typed is kept when the version is written, saved or not.
  await panelRow.getByLabel("分格描述").fill("船靠岸");
  await panelRow.getByRole("button", { name: "从画布图片写入新版本" }).click();
  await panelRow.getByLabel("选择画布上的图片…").selectOption({ index: 1 });
  await panelRow.locator('[data-version="v1"]').waitFor();
  await panelRow.locator("img").waitFor();
  const versions = JSON.parse(readFileSync(join(chapterDir, "panels", "01", "versions.json"), "utf8"));
  assert.equal(versions.current, "v1");
  assert.equal(versions.versions[0].file, "v1.png");
  assert.ok(readFileSync(join(chapterDir, "panels", "01", "v1.png")).subarray(1, 4).equals(Buffer.from("PNG")));
  assert.deepEqual(JSON.parse(readFileSync(join(chapterDir, "board.json"), "utf8")).panels, [{ id: "01", description: "船靠岸" }]);
  assert.equal(await panelRow.getByLabel("分格描述").inputValue(), "船靠岸");

  await chapter.getByLabel("本话结尾").fill("船夫不见了");
  await chapter.getByRole("button", { name: "保存结尾" }).click();
  await eventually(() => JSON.parse(readFileSync(join(chapterDir, "chapter_end.json"), "utf8")).summary === "船夫不见了", STEP_MS, "the ending saved");
  await chapter.getByRole("button", { name: "导出本话" }).click();
  await chapter.getByTestId("comic-exports").getByText("chapter-001.png").waitFor();
  assert.ok(existsSync(join(chapterDir, "exports", "chapter-001.png")));

  await item.getByRole("button", { name: "删除" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "删除" }).click();
  await item.waitFor({ state: "detached" });
  assert.equal(existsSync(dir), false);
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

test("with no Jimeng release listed, the Jimeng panel says so and offers no install", async (t) => {
  if (!(await signedInWithProject(t)) || !(await headless.has("jimeng_cli_status"))) return t.skip("this build has no Jimeng commands");
  await page.locator('[data-panel="jimeng"]').click();
  const panel = page.getByTestId("jimeng-panel");
  await panel.getByTestId("jimeng-no-release").waitFor();
  assert.equal(await panel.locator('[data-installed="false"]').count(), 1);
  assert.equal(await panel.getByTestId("jimeng-install").count(), 0);
});

// The outline as a user leaves it: typed into, not saved.
async function typedOutline(t, line) {
  if (!(await signedInWithProject(t))) return null;
  const panel = page.getByTestId("script-panel");
  if (!(await panel.isVisible())) await page.locator('[data-panel="scriptWorkspace"]').click();
  await panel.locator('[data-script="雪夜"] button').first().click();
  await panel.getByRole("button", { name: "大纲", exact: true }).click();
  const file = join(workspace(), "雪夜", "outline.md");
  const saved = readFileSync(file, "utf8");
  const editor = panel.locator('textarea[data-doc="outline.md"]');
  await eventually(async () => (await editor.inputValue()) === saved, STEP_MS, "the saved outline shown", consoleLines);
  await editor.fill(`${saved}\n${line}`);
  return { panel, editor, file, saved, typed: `${saved}\n${line}` };
}

test("text typed into the outline stays, marked unsaved, across a switch to 漫画 and back, and is written only by 保存", async (t) => {
  const outline = await typedOutline(t, "第三幕：天亮前，船没有回来");
  if (!outline) return;
  const rail = page.locator('[data-panel="scriptWorkspace"]');
  await page.locator('[data-panel="comicStudio"]').click();
  await page.getByTestId("comic-panel").waitFor();
  assert.equal(await rail.getAttribute("data-unsaved"), "true");
  await rail.click();
  assert.equal(await outline.editor.inputValue(), outline.typed);
  assert.equal(await outline.editor.getAttribute("data-unsaved"), "true");
  assert.equal(readFileSync(outline.file, "utf8"), outline.saved);
  await outline.panel.getByRole("button", { name: "保存", exact: true }).click();
  await eventually(() => readFileSync(outline.file, "utf8") === outline.typed, STEP_MS, "the outline saved", consoleLines);
  await eventually(async () => (await rail.getAttribute("data-unsaved")) === "false", STEP_MS, "the unsaved mark gone", consoleLines);
});

// Last: it ends the program.
test("closing the bound project or the window with unsaved script text asks: 取消 keeps both, 保存 writes the outline and ends the program", async (t) => {
  const outline = await typedOutline(t, "尾声：雪停了");
  if (!outline) return;
  const ask = page.getByTestId("unsaved-script-ask");
  const answer = async (button) => {
    await ask.getByText("雪夜 · outline.md").waitFor();
    await ask.getByRole("button", { name: button, exact: true }).click();
    await ask.waitFor({ state: "detached" });
  };
  // 雪夜 is bound to this project (the first test).
  const project = page.locator("[data-project-id]", { hasText: "剧本绑定" });
  if (!(await page.locator('[data-view="canvas"]').count())) await project.locator("button").first().click();
  await project.getByRole("button", { name: "关闭项目" }).click();
  await answer("取消");
  await page.locator('[data-view="canvas"]').waitFor();
  await page.getByTestId("title-bar").getByRole("button", { name: "关闭", exact: true }).click();
  await answer("取消");
  assert.equal(readFileSync(outline.file, "utf8"), outline.saved);
  assert.equal((await headless.invoke("get_session_info")).ok, true);

  await page.getByTestId("title-bar").getByRole("button", { name: "关闭", exact: true }).click();
  await answer("保存");
  await eventually(() => readFileSync(outline.file, "utf8") === outline.typed, STEP_MS, "the outline saved", consoleLines);
  await eventually(() => headless.child.exitCode !== null, STEP_MS, "the program's end", consoleLines);
});

// The rail marks text left beside its documents unsaved at start, before the panel is ever opened.
async function railMarked(page) {
  const rail = page.locator('[data-panel="scriptWorkspace"]');
  await eventually(async () => (await rail.getAttribute("data-unsaved")) === "true", STEP_MS, "the 剧本 rail marked unsaved at start", consoleLines);
}

// A run of its own in the same folders, as the next start: its main page signed in, the script panel open.
async function scriptPanelOfNewRun(profile, beforeOpening = async () => {}) {
  const program = await Headless.start(folders.env, ["--relay-url", relay.url]);
  const opened = await openMainPage(program, join(folders.root, profile), consoleLines);
  await ensureSignedIn(playwrightSteps(opened.page));
  await beforeOpening(opened.page);
  await opened.page.locator('[data-panel="scriptWorkspace"]').click();
  const panel = opened.page.getByTestId("script-panel");
  await panel.locator('[data-script="雪夜"]').waitFor();
  return { program, context: opened.context, panel };
}

test("a signal after typing leaves the text beside the outline, which it does not touch, and the next start offers it back", async (t) => {
  if (!relay || !existsSync(join(workspace(), "雪夜"))) return t.skip("this build has no relay sign-in, or the first test made no script project");
  const file = join(workspace(), "雪夜", "outline.md");
  const beside = join(workspace(), "雪夜", ".outline.md.unsaved");
  const saved = readFileSync(file, "utf8");
  const typed = `${saved}\n后记：第二天没有船`;
  const ended = (program) => program.child.exitCode !== null || program.child.signalCode !== null;

  const run = await scriptPanelOfNewRun("profile-signal");
  try {
    await run.panel.locator('[data-script="雪夜"] button').first().click();
    const editor = run.panel.locator('textarea[data-doc="outline.md"]');
    await eventually(async () => (await editor.inputValue()) === saved, STEP_MS, "the saved outline shown", consoleLines);
    await editor.fill(typed);
    run.program.child.kill("SIGTERM");
    await eventually(() => ended(run.program), STEP_MS, "the program's end on SIGTERM", consoleLines);
  } finally {
    await run.context.close();
    await run.program.stop();
  }
  assert.equal(readFileSync(beside, "utf8"), typed);
  assert.equal(readFileSync(file, "utf8"), saved);

  const next = await scriptPanelOfNewRun("profile-next", railMarked);
  try {
    await next.panel.getByTestId("unsaved-recovered").locator('[data-recovered="outline.md"]').getByRole("button", { name: "查看" }).click();
    const editor = next.panel.locator('textarea[data-doc="outline.md"]');
    await eventually(async () => (await editor.inputValue()) === typed, STEP_MS, "the text offered back in the outline", consoleLines);
    assert.equal(await editor.getAttribute("data-unsaved"), "true");
    assert.equal(readFileSync(file, "utf8"), saved);
    await next.panel.getByRole("button", { name: "保存", exact: true }).click();
    await eventually(() => readFileSync(file, "utf8") === typed && !existsSync(beside), STEP_MS, "the outline saved, the file beside gone", consoleLines);
  } finally {
    await next.context.close();
    await next.program.stop();
  }
});

test("unsaved outline text: 退出登录 asks first; closing the tab asks the browser's leave-page question, and leaving leaves the text beside the outline for the next start", async (t) => {
  if (!relay || !existsSync(join(workspace(), "雪夜"))) return t.skip("this build has no relay sign-in, or the first test made no script project");
  const file = join(workspace(), "雪夜", "outline.md");
  const beside = join(workspace(), "雪夜", ".outline.md.unsaved");
  const saved = readFileSync(file, "utf8");
  const typed = `${saved}\n尾声：渡船回来了`;

  const run = await scriptPanelOfNewRun("profile-tab");
  const tab = run.panel.page();
  try {
    await run.panel.locator('[data-script="雪夜"] button').first().click();
    const editor = run.panel.locator('textarea[data-doc="outline.md"]');
    await eventually(async () => (await editor.inputValue()) === saved, STEP_MS, "the saved outline shown", consoleLines);
    await editor.fill(typed);

    const ask = tab.getByTestId("unsaved-script-ask");
    await tab.getByTestId("title-bar").getByRole("button", { name: "退出登录", exact: true }).click();
    await ask.getByRole("button", { name: "取消", exact: true }).click();
    await ask.waitFor({ state: "detached" });
    assert.equal(await tab.getAttribute("[data-app-state]", "data-app-state"), "ready");

    // The first leave-page question is answered 留下 (stay), the second 离开 (leave).
    const questions = [];
    tab.on("dialog", (dialog) => {
      questions.push(dialog.type());
      void (questions.length === 1 ? dialog.dismiss() : dialog.accept());
    });
    await tab.close({ runBeforeUnload: true });
    await eventually(() => questions.length === 1, STEP_MS, "the leave-page question", consoleLines);
    assert.equal(await editor.inputValue(), typed);
    await tab.close({ runBeforeUnload: true });
    await eventually(() => tab.isClosed() && existsSync(beside), STEP_MS, "the tab closed, the text left beside the outline", consoleLines);
    assert.deepEqual(questions, ["beforeunload", "beforeunload"]);
    await run.context.close();
    await eventually(() => run.program.child.exitCode !== null, STEP_MS, "the program's end once its tab and browser closed", consoleLines);
  } finally {
    await run.context.close();
    await run.program.stop();
  }
  assert.equal(readFileSync(beside, "utf8"), typed);
  assert.equal(readFileSync(file, "utf8"), saved);

  const next = await scriptPanelOfNewRun("profile-tab-next", railMarked);
  try {
    await next.panel.getByTestId("unsaved-recovered").locator('[data-recovered="outline.md"]').waitFor();
  } finally {
    await next.context.close();
    await next.program.stop();
  }
});
