// Browser mode as a user meets it over restarts and tabs: the desks' work the browser keeps for the
// bridge's origin is still there after the program restarts on the same data; a desk's tab the user
// closed opens afresh for the project open now; a folder that cannot be shown there is said so, and so is a
// picture that cannot go to the clipboard of a machine without a display; a project
// whose nodes name pictures of its image pool shows them, and its panels take them; when the browser
// refuses a tab, the desk's whole address can be read and copied; a tab closed (or the whole browser)
// closes its window, a reload does not, the main page's ✕ with a desk open says the program goes on until
// the desk's tab is closed, and a page whose window was closed says so; and the title bar's ✕ ends the program after writing what waited to be
// saved, and the page says so.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  Headless,
  STEP_MS,
  addNode,
  browserFailure,
  createProject,
  endRun,
  eventually,
  freshFolders,
  keepFailures,
  openBrowser,
  playwrightSteps,
  seedProject,
  signIn,
  startRelayAndHeadless,
  watchPage,
} from "./programs.mjs";

let folders, relay, headless, context, main, steps;
const consoleLines = [];
// The 3D desk draws in software here: its first frame may take long on a busy machine.
const DESK_READY_MS = 600_000;
const SCENE_KEY = "tarnis.director-desk.scene.v1";

const keptCameras = (page, project) =>
  page.evaluate(([key, project]) => JSON.parse(localStorage.getItem(`${key}@${project}`) ?? "null")?.cameras.length ?? null, [SCENE_KEY, project]);
const panels = (page) => page.getByTestId("camera-panels").locator("canvas").count();
const windows = async () => (await headless.invoke("plugin:window|get_all_windows")).value ?? [];

/** Opens a desk from the title bar's chooser in a tab of its own; resolves with its page once it is loaded. */
async function openFromChooser(name) {
  await main.getByTestId("title-bar").getByRole("button", { name: "导演台", exact: true }).click();
  const opened = context.waitForEvent("page");
  await main.getByRole("button", { name }).click();
  const page = await opened;
  watchPage(page, consoleLines, name);
  await page.getByTestId("desk-heading").waitFor();
  return page;
}

const exited = (program, what) => eventually(() => program.child.exitCode !== null, STEP_MS, what, [program.stderr]);

/** Opens the 3D desk from the title bar's chooser in a tab of its own, and waits until it draws. */
async function open3d() {
  await main.getByTestId("title-bar").getByRole("button", { name: "导演台", exact: true }).click();
  const opened = context.waitForEvent("page");
  await main.getByRole("button", { name: "3D 导演台" }).click();
  const page = await opened;
  watchPage(page, consoleLines, "desk3d");
  await page.waitForURL((url) => url.protocol.startsWith("http"));
  await page.locator('[data-testid="desk3d"][data-ready="true"]').waitFor({ timeout: DESK_READY_MS });
  return page;
}

const openProject = (id) => main.locator(`[data-project-id="${id}"] button`).first().click();

/** Loads the main page of the running back end, signed in. */
async function openMain() {
  await main.goto(headless.page("/index.html"));
  await main.waitForSelector('[data-app-state="login"], [data-app-state="ready"]');
  if ((await main.getAttribute("[data-app-state]", "data-app-state")) === "login") await signIn(steps);
}

before(async () => {
  folders = freshFolders();
  // The program runs where browser mode is used most: on a machine without a desktop display.
  delete folders.env.DISPLAY;
  delete folders.env.WAYLAND_DISPLAY;
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page: main } = await openBrowser(folders.profile, consoleLines));
  await main.addInitScript(() => localStorage.setItem("tarnis.settings.v1", JSON.stringify({ checkUpdateOnLaunch: false })));
  steps = playwrightSteps(main);
});

after(() => endRun({ shot: [main, "browser-mode.png"], browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page: main, headless, relay, lines: consoleLines }));

let first, firstCameras;

test("a camera added in the 3D desk is still there after the program restarts on the same data", async (t) => {
  if (!relay) return t.skip("needs the fake relay");
  await openMain();
  first = await createProject(steps, "重启前的项目");
  let desk = await open3d();
  firstCameras = await eventually(() => keptCameras(desk, first), STEP_MS, "the project's scene kept", consoleLines);
  await desk.getByRole("button", { name: "+ 摄影机" }).click();
  await eventually(async () => (await keptCameras(desk, first)) === firstCameras + 1, STEP_MS, "the new camera kept", consoleLines);
  await desk.close();

  // The program restarts on the same data: the same origin, a new key.
  const before = { url: headless.url, key: headless.key };
  await headless.stop();
  headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
  assert.equal(headless.url, before.url);
  assert.notEqual(headless.key, before.key);

  await openMain();
  await openProject(first);
  desk = await open3d();
  await eventually(async () => (await panels(desk)) === firstCameras + 1, STEP_MS, "the camera added before the restart", consoleLines);
  await desk.close();
});

test("a desk's tab closed and the desk reopened from the chooser after switching projects shows and saves the new project's work", async (t) => {
  if (!first) return t.skip("needs the first test's project");
  // The tab of the test before is closed: the back end closes its window once it has not come back.
  await eventually(async () => !(await windows()).includes("director-desk-3d"), STEP_MS, "the closed tab's window closed", consoleLines);
  const second = await createProject(steps, "关掉标签页后的项目");
  const desk = await open3d();
  assert.equal(await desk.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "director-desk-3d");
  assert.equal(await eventually(() => keptCameras(desk, second), STEP_MS, "the new project's scene kept", consoleLines), firstCameras);
  assert.equal(await panels(desk), firstCameras);
  await desk.getByRole("button", { name: "+ 摄影机" }).click();
  await eventually(async () => (await keptCameras(desk, second)) === firstCameras + 1, STEP_MS, "the camera kept for the new project", consoleLines);
  assert.equal(await keptCameras(desk, first), firstCameras + 1);
  // A capture is filed in the project open now.
  await desk.getByTestId("camera-panels").getByRole("button", { name: "截图" }).first().click();
  const names = async (id) => (await headless.invoke("list_project_assets", { projectId: id })).value.map((asset) => asset.name);
  await eventually(async () => (await names(second)).length === 1, STEP_MS, "the capture in the new project", consoleLines);
  assert.deepEqual(await names(first), []);
  await desk.close();
});

test("在文件夹中显示 says a folder cannot be shown in browser mode, as 另存为… says it has no dialog, and 复制图片 that there is no display", async (t) => {
  if (!relay) return t.skip("needs the fake relay");
  await seedProject(headless, "reveal-project", "显示文件夹");
  const record = (await headless.invoke("get_project_record", { projectId: "reveal-project" })).value;
  const dot = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  const node = { id: "export-1", type: "exportImageNode", position: { x: 120, y: 120 }, data: { savedPath: "/tmp/saved.png", imageUrl: dot } };
  await headless.invoke("upsert_project_record", { record: { ...record, nodeCount: 1, nodesJson: JSON.stringify([node]) } });
  await openMain();
  await openProject("reveal-project");
  const exporter = main.locator(".react-flow__node-exportImageNode");
  await exporter.getByRole("button", { name: "在文件夹中显示" }).click();
  await exporter.getByRole("alert").getByText("浏览器模式下打不开文件夹").waitFor();
  await exporter.getByRole("button", { name: "复制图片" }).click();
  await exporter.getByRole("alert").getByText("失败：程序所在的电脑上没有桌面显示，图片放不进剪贴板", { exact: false }).waitFor();
});

test("a project whose nodes name pictures of its image pool shows them, and its saves keep the references", async (t) => {
  if (!relay) return t.skip("needs the fake relay");
  const pixel = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  const pool = [pixel];
  await seedProject(headless, "pool-project", "图片池");
  const record = (await headless.invoke("get_project_record", { projectId: "pool-project" })).value;
  const upload = (id, x, imageUrl) => ({ id, type: "uploadNode", position: { x, y: 80 }, data: { imageUrl, previewImageUrl: imageUrl } });
  const nodes = [upload("pooled", 80, "__img_ref__:0"), upload("gone", 460, "__img_ref__:3")];
  const historyJson = JSON.stringify({ past: [], future: [], imagePool: pool });
  await headless.invoke("upsert_project_record", { record: { ...record, nodeCount: 2, nodesJson: JSON.stringify(nodes), historyJson } });
  await openMain();
  await openProject("pool-project");
  await main.locator(`.react-flow__node[data-id="pooled"] img[data-image-source="${pixel}"]`).waitFor();
  await main.locator('.react-flow__node[data-id="gone"] [data-image-missing="__img_ref__:3"]').getByText("图片缺失").waitFor();

  // An edit saves the project: the nodes keep their references, the pool stays as it was.
  await addNode(steps, "textAnnotationNode");
  const saved = await eventually(async () => {
    const now = (await headless.invoke("get_project_record", { projectId: "pool-project" })).value;
    return now.nodeCount === 3 && now;
  }, STEP_MS, "the project saved with the new node", consoleLines);
  const byId = Object.fromEntries(JSON.parse(saved.nodesJson).map((node) => [node.id, node.data]));
  assert.deepEqual(byId.pooled, { imageUrl: "__img_ref__:0", previewImageUrl: "__img_ref__:0" });
  assert.deepEqual(byId.gone, { imageUrl: "__img_ref__:3", previewImageUrl: "__img_ref__:3" });
  const history = JSON.parse(saved.historyJson);
  assert.deepEqual(history.imagePool, pool);
  assert.equal(history.past.at(-1).nodes.find((node) => node.id === "pooled").data.imageUrl, "__img_ref__:0");

  // A side panel that takes a picture from the canvas takes the pool's picture, not its reference.
  await main.locator('[data-panel="comicStudio"]').click();
  const comics = main.getByTestId("comic-panel");
  await comics.getByTestId("comic-title").fill("池中");
  await comics.getByTestId("comic-create").click();
  await comics.getByRole("button", { name: /新增章节/ }).click();
  const chapter = comics.getByTestId("comic-chapter");
  await chapter.getByRole("button", { name: /新增分格/ }).click();
  const panelRow = chapter.locator('[data-panel-id="01"]');
  await panelRow.getByRole("button", { name: "从画布图片写入新版本" }).click();
  await panelRow.getByLabel("选择画布上的图片…").selectOption({ index: 1 });
  await panelRow.locator('[data-version="v1"]').waitFor();
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});

test("when the browser refuses a desk's tab, the dialog shows the desk's whole address, wrapped and selectable", async (t) => {
  if (!relay) return t.skip("needs the fake relay");
  await openMain();
  await main.evaluate(() => (window.open = () => null));
  await main.getByTestId("title-bar").getByRole("button", { name: "导演台", exact: true }).click();
  await main.getByRole("button", { name: "总导演台" }).click();
  const text = main.getByRole("dialog").getByTestId("notice-text");
  await text.waitFor();
  const address = new URL("/desk6/index.html", headless.url).href;
  assert.equal(await text.textContent(), `浏览器没有打开新标签页，请在新标签页里打开：${address}`);
  const fits = await text.evaluate((element) => {
    const box = element.closest('[role="dialog"]').getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(element);
    const rects = [...range.getClientRects()];
    return {
      inside: rects.every((rect) => rect.left >= box.left && rect.right <= box.right),
      lines: new Set(rects.map((rect) => Math.round(rect.top))).size,
      select: getComputedStyle(element).userSelect,
    };
  });
  assert.equal(fits.inside, true, "the address runs past the dialog's edge");
  assert.ok(fits.lines > 1);
  assert.notEqual(fits.select, "none");
  // Selected, it is the whole address.
  await text.selectText();
  assert.ok((await main.evaluate(() => String(getSelection()))).includes(address));
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});

test("a reloaded desk keeps its window; main's ✕ with the desk open says the program goes on, and closing the desk's tab ends it", async (t) => {
  if (!relay) return t.skip("needs the fake relay");
  await openMain();
  const desk6 = await openFromChooser("总导演台");
  await desk6.reload();
  await desk6.getByTestId("desk-heading").waitFor();
  // A tab closed after the reload: once its window is gone, the reloaded desk's grace has passed too.
  const sorn = await openFromChooser("墨笺导演台");
  await sorn.close();
  await eventually(async () => !(await windows()).includes("sorn-director"), STEP_MS, "the closed tab's window closed", consoleLines);
  assert.deepEqual((await windows()).sort(), ["director-desk-6", "main"]);

  await main.getByTestId("title-bar").getByRole("button", { name: "关闭", exact: true }).click();
  const notice = main.getByTestId("window-closed");
  await notice.getByText("主窗口已经关闭").waitFor();
  assert.match(await notice.innerText(), /程序还在运行，直到你把还开着的窗口也关掉：总导演台/);
  assert.deepEqual(await windows(), ["director-desk-6"]);
  // The page of the closed window takes no further calls.
  const refused = await main.evaluate(() => window.__TARNIS__.core.invoke("plugin:app|version").then(() => "", (error) => String(error)));
  assert.match(refused, /window `main` of this page was closed/);

  const running = headless;
  await desk6.close();
  await exited(running, "the program's exit once the desk's tab closed, its input still open");
  assert.equal(running.child.exitCode, 0);
  assert.equal(running.child.stdin.writableEnded, false);
  headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
});

test("a desk whose window the program closed says so, and closing the whole browser with a desk open ends the program", async (t) => {
  if (!relay) return t.skip("needs the fake relay");
  await openMain();
  await openFromChooser("总导演台");
  const sorn = await openFromChooser("墨笺导演台");
  await headless.invoke("plugin:window|close", { label: "sorn-director" });
  await sorn.getByTestId("window-closed").getByText("这个窗口已经关闭").waitFor();

  const running = headless;
  await context.close();
  await exited(running, "the program's exit once the browser closed, its input still open");
  assert.equal(running.child.exitCode, 0);
  assert.equal(running.child.stdin.writableEnded, false);

  ({ context, page: main } = await openBrowser(folders.profile, consoleLines));
  await main.addInitScript(() => localStorage.setItem("tarnis.settings.v1", JSON.stringify({ checkUpdateOnLaunch: false })));
  steps = playwrightSteps(main);
  headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
});

test("the title bar's ✕ ends the program with its input still open, the change made just before it is saved, and the page says the program has ended", async (t) => {
  if (!relay) return t.skip("needs the fake relay");
  // Closing the main window ends the program when it is the last: the desks' windows of the tests before go first.
  for (const label of (await windows()).filter((label) => label !== "main")) await headless.invoke("plugin:window|close", { label });
  await openMain();
  const project = await createProject(steps, "关闭前的项目");
  // A node added and the window closed in one go: the node's save still waits its moment when ✕ is pressed.
  await main.evaluate(() => {
    [...document.querySelectorAll("button")].find((button) => button.textContent.trim() === "添加节点").click();
    document.querySelector('[data-testid="title-bar"] button[aria-label="关闭"]').click();
  });
  const ended = headless;
  await eventually(() => ended.child.exitCode !== null, STEP_MS, "the program's exit, its input still open", [ended.stderr]);
  assert.equal(ended.child.exitCode, 0);
  assert.equal(ended.child.stdin.writableEnded, false);
  await main.getByTestId("program-ended").getByText("程序已经退出").waitFor();
  assert.doesNotMatch(await main.locator("body").innerText(), /browser mode|event loop/i);

  // The program started again on the same data has the node.
  headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
  const saved = (await headless.invoke("get_project_record", { projectId: project })).value;
  assert.equal(saved.nodeCount, 1, JSON.stringify(saved)?.slice(0, 400));
});
