// The model workbench in headless Chromium against a copy of tarnis-headless (its default project folder
// in this run's folders) and the fake relay, whose image replies the run holds and lets go one at a time:
// an ecom job with a garment picture runs to completed with its progress moving; a job canceled mid-run
// keeps its finished shots; a plan saved from it starts a second job with the same shot list; a job left
// generating by a killed program comes back interrupted after a restart, with every picture made before
// kept, and resumes only its missing shots. The cases follow one another on the same programs.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import {
  Headless,
  IMAGE_ROUTE,
  STEP_MS,
  browserFailure,
  buildDir,
  closeLeftOpen,
  createProject,
  endRun,
  ensureSignedIn,
  eventually,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  programWithSidecars,
  relayControl,
  startFakeRelay,
} from "./programs.mjs";

const missing = ["tarnis-headless", "fake-relay", "fake-sidecar"].filter((name) => !existsSync(join(buildDir, name)));

let folders, program, relay, headless, context, page, projectId;
const consoleLines = [];

before(async () => {
  if (missing.length > 0) return;
  folders = freshFolders();
  // A copy of its own: pictures of a project without a folder go to the default project folder beside it.
  program = programWithSidecars(folders.root, "tarnis-headless");
  relay = await startFakeRelay(folders.env);
  headless = await Headless.start(folders.env, ["--relay-url", relay.url], program);
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
  await ensureSignedIn(playwrightSteps(page));
  projectId = await createProject(playwrightSteps(page), "工作台项目");
  await page.locator('[data-view="workbench"]').click();
});

after(() => endRun({ shot: [page, "workbench.png"], browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

// The fake relay's control of its image replies: hold each, let `count` go (all and stop holding without), how many wait.
async function imageReplies(action, count) {
  return (await relayControl(relay, action, { path: IMAGE_ROUTE, count })).held;
}
const oneImageWaits = () => eventually(async () => (await imageReplies("held")) === 1, STEP_MS, "an image reply held");

// The image generations the relay accepted so far, as their payloads.
const imageCalls = () =>
  relay.output.filter((line) => line.startsWith(`accepted signed POST ${IMAGE_ROUTE} `)).map((line) => JSON.parse(line.slice(line.indexOf("{"))));

const detail = () => page.getByTestId("workbench-job");
// How many of the shown job's shot pictures have loaded.
const shownPictures = () =>
  detail().locator("[data-shot-id] img[data-picture]").evaluateAll((images) => images.filter((image) => image.complete && image.naturalWidth > 0).length);
const detailIs = (attribute, value) => detail().and(page.locator(`[${attribute}="${value}"]`)).waitFor({ timeout: STEP_MS });

async function storedJob(id) {
  let found;
  await eventually(async () => {
    const listed = await headless.invoke("list_mw_jobs", { projectId });
    found = listed.value?.find((record) => record.id === id);
    return found;
  }, STEP_MS, `job ${id} in the store`);
  return { ...found, data: JSON.parse(found.dataJson) };
}

// A new ecom job with the fake relay's picture as its garment, its shot list cut to `shots`, started.
async function startEcomJob(name, shots) {
  await page.getByRole("button", { name: "新建任务", exact: true }).click();
  const editor = page.getByTestId("workbench-editor");
  await editor.waitFor();
  assert.equal(await editor.getAttribute("data-mode"), "ecom");
  await editor.locator('input[name="workbench-name"]').fill(name);
  const garment = Buffer.from(await (await fetch(`${relay.url}/media/image-1.png`)).arrayBuffer());
  await editor.getByLabel("服装图 从文件选").setInputFiles({ name: "风衣.png", mimeType: "image/png", buffer: garment });
  await editor.locator('[data-testid="workbench-garments"] [data-picked]').waitFor();
  const rows = editor.locator("[data-shot-row]");
  for (let count = await rows.count(); count > shots; count--) {
    await rows.last().getByRole("button", { name: "删除镜头" }).click();
    await eventually(async () => (await rows.count()) === count - 1, STEP_MS, `shot row ${count} deleted`);
  }
  await editor.getByRole("button", { name: "开始生成", exact: true }).click();
  await detail().waitFor();
  return detail().getAttribute("data-job-id");
}

test("an ecom job of three shots with a garment picture runs to completed, its progress moving", async (t) => {
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  await imageReplies("hold");
  const before = imageCalls().length;
  const jobId = await startEcomJob("风衣上新", 3);
  for (const done of [0, 1, 2]) {
    await oneImageWaits();
    await detailIs("data-pictures-done", String(done));
    await page.locator(`[data-testid="workbench-jobs"] [data-job-id="${jobId}"][data-status="generating"][data-pictures-done="${done}"]`).waitFor();
    await imageReplies("release", 1);
  }
  await detailIs("data-status", "completed");
  assert.equal(await detail().getAttribute("data-pictures-done"), "3");
  assert.equal(await page.locator('[data-testid="workbench-job-status"]').innerText(), "已完成");
  await eventually(async () => (await shownPictures()) === 3, STEP_MS, "three pictures shown");

  // Each shot's prompt names it, and the garment went along as the reference: its copy in the project.
  const stored = await storedJob(jobId);
  const garment = stored.data.settings.garments[0].imageUrl;
  const calls = imageCalls().slice(before);
  assert.deepEqual(calls.map((call) => call.prompt.split("镜头：")[1].split("——")[0]), ["正面全身", "侧面", "背面"]);
  assert.ok(calls.every((call) => call.reference_images.length === 1 && call.reference_images[0] === garment), JSON.stringify(calls[0]));
  assert.equal(stored.status, "completed");
  const pictures = stored.data.shots.flatMap((shot) => shot.pictures.map((picture) => picture.imageUrl));
  assert.equal(pictures.length, 3);
  assert.ok(pictures.every((path) => existsSync(path)), pictures.join(", "));
  await imageReplies("release");

  // A picture opens large, and goes into the asset library and onto the canvas from there.
  await detail().locator("[data-shot-id] img[data-picture]").first().click();
  const viewer = page.getByTestId("workbench-picture");
  await viewer.getByRole("button", { name: "存入素材库" }).click();
  await viewer.getByRole("status").filter({ hasText: "已存入素材库" }).waitFor();
  await viewer.getByRole("button", { name: "放到画布" }).click();
  await viewer.getByRole("button", { name: "关闭" }).click();
  const assets = (await headless.invoke("list_project_assets", { projectId })).value;
  assert.deepEqual(assets.map((asset) => [asset.type, asset.name, JSON.parse(asset.dataJson).imageUrl]), [["reference", "风衣上新 · 正面全身", pictures[0]]]);
  await page.locator('[data-view="canvas"]').click();
  await page.locator('[data-node-type="uploadNode"] img').waitFor();
  await page.locator('[data-view="workbench"]').click();
});

test("a job canceled mid-run keeps its finished shots, and a plan saved from it starts a second job with the same shots", async (t) => {
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  await imageReplies("hold");
  const jobId = await startEcomJob("取消的任务", 3);
  await oneImageWaits();
  await imageReplies("release", 1);
  await detailIs("data-pictures-done", "1");
  // The second shot is in flight: the cancel lets it finish and runs nothing after it.
  await oneImageWaits();
  await detail().getByRole("button", { name: "取消", exact: true }).click();
  await detailIs("data-canceling", "true");
  await imageReplies("release");
  await detailIs("data-status", "canceled");
  assert.deepEqual(await detail().locator("[data-shot-status]").evaluateAll((shots) => shots.map((shot) => shot.dataset.shotStatus)), ["done", "done", "pending"]);
  const canceled = await storedJob(jobId);
  assert.equal(canceled.status, "canceled");
  assert.deepEqual(canceled.data.shots.map((shot) => shot.pictures.length), [1, 1, 0]);

  await detail().getByRole("button", { name: "存为方案", exact: true }).click();
  const plan = page.locator('[data-testid="workbench-plans"] [data-plan-name="取消的任务"]');
  await plan.waitFor();
  await plan.getByRole("button", { name: "用此方案新建任务" }).click();
  const editor = page.getByTestId("workbench-editor");
  const shotNames = canceled.data.shots.map((shot) => shot.name);
  assert.deepEqual(await editor.locator('[data-shot-row] input[aria-label="镜头名"]').evaluateAll((inputs) => inputs.map((input) => input.value)), shotNames);
  await editor.getByRole("button", { name: "开始生成", exact: true }).click();
  await detail().waitFor();
  const secondId = await detail().getAttribute("data-job-id");
  assert.notEqual(secondId, jobId);
  await detailIs("data-status", "completed");
  const second = await storedJob(secondId);
  assert.deepEqual(second.data.shots.map((shot) => [shot.name, shot.description]), canceled.data.shots.map((shot) => [shot.name, shot.description]));
  assert.equal(second.data.planId, await plan.getAttribute("data-plan-id"));
  // Left unnamed, the job is named by its mode and the time, written as the page's language writes it.
  const chineseTime = /\d{4}\/\d{1,2}\/\d{1,2} \d{1,2}:\d{2}:\d{2}/;
  assert.match(second.name, new RegExp(`^电商 ${chineseTime.source}$`));
  assert.match(await plan.innerText(), chineseTime);
});

test("a job left generating by a killed program comes back interrupted, its pictures kept, and resumes only the missing shots", async (t) => {
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  const firstJob = await page.locator('[data-testid="workbench-jobs"] [data-job-id]', { hasText: "风衣上新" }).getAttribute("data-job-id");
  await imageReplies("hold");
  const jobId = await startEcomJob("被打断的任务", 3);
  await oneImageWaits();
  await imageReplies("release", 1);
  await eventually(async () => (await storedJob(jobId)).data.shots[0].pictures.length === 1, STEP_MS, "the first shot saved");
  await oneImageWaits();
  headless.child.kill("SIGKILL");
  await new Promise((resolve) => (headless.child.exitCode !== null || headless.child.signalCode ? resolve() : headless.child.once("exit", resolve)));
  await imageReplies("release");
  const before = imageCalls().length;

  headless = await Headless.start(folders.env, ["--relay-url", relay.url], program);
  await page.goto(headless.page("/index.html"));
  await ensureSignedIn(playwrightSteps(page));
  await page.locator(`[data-project-id="${projectId}"] button`).first().click();
  await page.locator('[data-view="workbench"]').click();
  await page.locator(`[data-testid="workbench-jobs"] [data-job-id="${jobId}"]`).click();
  await detailIs("data-status", "interrupted");
  assert.equal(await detail().getAttribute("data-pictures-done"), "1");
  assert.equal(await page.locator('[data-testid="workbench-job-status"]').innerText(), "已中断");

  await detail().getByRole("button", { name: "继续生成", exact: true }).click();
  await detailIs("data-status", "completed");
  assert.deepEqual(imageCalls().slice(before).map((call) => call.prompt.split("镜头：")[1].split("——")[0]), ["侧面", "背面"]);

  // The first job's pictures came through the restart (and the clean-up that a save of this project runs).
  const record = await headless.invoke("get_project_record", { projectId });
  assert.equal((await headless.invoke("upsert_project_record", { record: { ...record.value, updatedAt: Date.now() } })).ok, true);
  await page.locator(`[data-testid="workbench-jobs"] [data-job-id="${firstJob}"]`).click();
  await detailIs("data-status", "completed");
  const pictures = (await storedJob(firstJob)).data.shots.flatMap((shot) => shot.pictures.map((picture) => picture.imageUrl));
  assert.ok(pictures.length === 3 && pictures.every((path) => existsSync(path)), pictures.join(", "));
  await eventually(async () => (await shownPictures()) === 3, STEP_MS, "the first job's pictures shown");
});
