// The main road, one scenario for both runs: the browser run (tarnis-headless with its bridge, pages in
// Chromium) and the real window (tarnis-vastrel under a virtual display, pages driven by agent.js). A run
// gives the scenario its pages' steps (`run.main`, `run.window(label, path)`), whether it is browser mode
// (`run.browserMode`), the ports its program gives the sidecars (`run.sidecarPorts.director`, `.voice`), the check that the main window started hidden and
// was revealed, how varied an element of a window looks on screen (`run.spreadOf(label, title, selector)`),
// a press of the main window's element with the pointer as a user's hand does it (`run.press(selector)`),
// and how to name a failure (`run.failure(step)`: what it kept of the step's failure, the back end's log
// and in the real window the screenshot, and the log's latest part).

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { STEP_MS, addNode, createProject, eventually, savedProject, signIn } from "../programs.mjs";

/** Runs `body` as the step `name`; a failure names the step and carries what the run adds to it. */
export async function step(run, name, body) {
  const started = Date.now();
  try {
    const value = await body();
    if (process.env.TARNIS_E2E_VERBOSE) console.log(`step "${name}": ${Date.now() - started} ms`);
    return value;
  } catch (error) {
    const detail = await run.failure(name).catch((more) => `(and gathering the run's log failed: ${more.message})`);
    throw new Error(`step "${name}" failed: ${error.message}\n${detail}`, { cause: error });
  }
}

const windowsOf = async (main) => (await main.invoke("plugin:window|get_all_windows")) ?? [];
const hasWindow = (main, label) => eventually(async () => (await windowsOf(main)).includes(label), STEP_MS, `the window ${label}`);

async function fromChooser(main, entry) {
  await main.click('[data-testid="title-bar"] button', { text: "导演台", exact: true });
  await main.click('[data-testid="title-bar"] li button', { text: entry });
}

async function sidecarAnswers(port, path) {
  return eventually(
    async () => (await fetch(`http://127.0.0.1:${port}${path}`).catch(() => null))?.ok,
    STEP_MS,
    `the sidecar on port ${port}`,
  );
}

/**
 * Opens the AI director desk and the voice studio: in the real window both sidecars start and their
 * windows open. In browser mode each says that it opens in the desktop program, and nothing starts: no
 * window, no sidecar on its port, and the chooser marks neither as open.
 */
async function openSidecarDesks(run) {
  const { main } = run;
  if (run.browserMode) {
    for (const [entry, label, port] of [
      ["AI 导演台", "director", run.sidecarPorts.director],
      ["配音台", "voice", run.sidecarPorts.voice],
    ]) {
      await fromChooser(main, entry);
      await main.waitFor('[role="dialog"] [data-testid="notice-text"]', { text: `${entry}只在桌面程序里打开` });
      await main.click('[role="dialog"] button', { text: "知道了", exact: true });
      assert.equal((await windowsOf(main)).includes(label), false, `a window ${label} was made`);
      assert.equal(await fetch(`http://127.0.0.1:${port}/`).then(() => "answers", () => "silent"), "silent", `a sidecar answers on port ${port}`);
      await main.click('[data-testid="title-bar"] button', { text: "导演台", exact: true });
      await main.waitFor(`[data-testid="desk-chooser"] [data-desktop-only="${label}"]`);
      await main.waitFor(`[data-testid="desk-chooser"] [data-open-mark="${label}"]`, { state: "detached" });
      await main.click('[data-testid="title-bar"] button', { text: "导演台", exact: true });
    }
    return;
  }
  await fromChooser(main, "AI 导演台");
  await hasWindow(main, "director");
  await sidecarAnswers(run.sidecarPorts.director, "/api/health");
  await fromChooser(main, "配音台");
  await hasWindow(main, "voice");
  await sidecarAnswers(run.sidecarPorts.voice, "/health");
}

/**
 * Each entry of the side rail lies in the rail, below the one before, reads across (wider than tall) and
 * holds its words.
 */
async function railReads(main) {
  // ComfyUI's entry comes once the device's capabilities have been read.
  await main.waitFor('[data-panel="comfyMirror"]');
  const rail = await main.box('[data-testid="panel-rail"]');
  let above = rail.y;
  for (const panel of ["scriptWorkspace", "comicStudio", "skills", "jimeng", "comfyMirror"]) {
    const entry = `[data-panel="${panel}"]`;
    const box = await main.box(entry);
    const where = `${panel} at ${JSON.stringify(box)} in the rail at ${JSON.stringify(rail)}`;
    assert.ok(box.x >= rail.x - 0.5 && box.x + box.width <= rail.x + rail.width + 0.5, `${where}: out of the rail`);
    assert.ok(box.y >= above - 0.5, `${where}: over the entry above it`);
    assert.ok(box.width > box.height, `${where}: does not read across`);
    assert.deepEqual(await main.overflow(entry), { across: false, down: false }, `${where}: its words run out of it`);
    above = box.y + box.height;
  }
}

/**
 * The first pass: sign in, create and edit a project, the desks, a capture on the canvas, streamed text,
 * an image and its copy in Downloads. Resolves with what the second pass reads back.
 */
export async function mainRoad(run, { downloads }) {
  const { main } = run;
  await step(run, "the main window starts hidden and is revealed", () => run.revealed());
  await step(run, "sign in as demo", () => signIn(main));
  const projectId = await step(run, "create a project", () => createProject(main, "主线项目"));

  await step(run, "the canvas's controls say what they do, and the side rail reads at the window's size", async () => {
    for (const [control, title] of [["zoomin", "放大"], ["zoomout", "缩小"], ["fitview", "适应画布"], ["interactive", "锁定或解锁画布"]]) {
      assert.equal(await main.attribute(`.react-flow__controls-${control}`, "title"), title);
    }
    await railReads(main);
  });

  await step(run, "edit the project and read the debounced save back", async () => {
    await addNode(main, "textAnnotationNode");
    await main.fill('[data-node-type="textAnnotationNode"] textarea', "第一场：雨夜");
    const saved = await savedProject(main, projectId, (record) => record.nodesJson.includes("第一场：雨夜"));
    assert.equal(JSON.parse(saved.nodesJson)[0].data.text, "第一场：雨夜");
  });

  await step(run, "open the 3D director desk", async () => {
    await main.listen("viewfinder://asset-saved");
    await fromChooser(main, "3D 导演台");
    await hasWindow(main, "director-desk-3d");
  });

  await step(run, "a desk capture is announced and lands on the canvas", async () => {
    const desk = await run.window("director-desk-3d", "/director-desk/index.html");
    // Its page has connected to the desktop side (the page says so, besides its passing toast).
    await desk.waitFor('html[data-host-bridge="connected"]');
    // The desk opens on one of its scene presets; its first camera panel's capture.
    await desk.waitFor('[data-testid="desk3d"][data-ready="true"]', { timeout: 180_000 });
    await desk.click('[data-testid="camera-panels"] button', { text: "截图", exact: true });
    const [saved] = await eventually(async () => {
      const heard = await main.heard("viewfinder://asset-saved");
      return heard.length > 0 && heard;
    }, 120_000, "viewfinder://asset-saved on the main page");
    assert.equal(saved.projectId, projectId);
    assert.equal(saved.type, "image");
    // Filed in the project under the capture's name.
    const assets = await main.invoke("list_project_assets", { projectId });
    assert.deepEqual(assets.map((asset) => asset.name), ["director-capture-1"]);
    await main.waitFor('[data-node-type="uploadNode"]');
    await savedProject(main, projectId, (record) => record.nodesJson.includes("uploadNode"), "the inserted node's save");
  });

  await step(run, "a workbench job with a garment from the asset library runs to completed", async () => {
    await main.click('[data-view="workbench"]');
    await main.click('[data-testid="workbench"] button', { text: "新建任务", exact: true });
    // The desk's capture is in the library: it becomes the garment.
    await main.click('[data-testid="workbench-garments"] button', { text: "从素材库选", exact: true });
    await main.click('[data-testid="workbench-garments-library"] button[data-asset-id]');
    await main.waitFor('[data-testid="workbench-garments"] [data-picked]');
    for (let removed = 0; removed < 4; removed++) await main.click('[data-shot-row] button[aria-label="删除镜头"]');
    await main.fill('input[name="workbench-name"]', "主线上新");
    await main.click('[data-testid="workbench-editor"] button', { text: "开始生成", exact: true });
    await main.waitFor('[data-testid="workbench-job"][data-status="completed"][data-pictures-done="2"]');
    await eventually(async () => (await main.loadedImages('[data-testid="workbench-job"] [data-shot-id] img[data-picture]')) === 2, STEP_MS, "the job's two pictures shown");
    await main.click('[data-view="canvas"]');
  });

  await step(run, "the director viewfinder draws its stage", async () => {
    await fromChooser(main, "导演取景器");
    await hasWindow(main, "director-viewfinder");
    const viewfinder = await run.window("director-viewfinder", "/director.html");
    await viewfinder.waitFor('canvas[data-testid="viewfinder-canvas"][data-stage-drawn]', { timeout: 180_000 });
    // WebGL draws the sky, the ground and the first blocks: a blank or one-colour canvas fails.
    const spread = await run.spreadOf("director-viewfinder", "导演取景器", 'canvas[data-testid="viewfinder-canvas"]');
    assert.ok(spread >= 0.03, `the viewfinder's canvas is blank (spread ${spread})`);
    await main.invoke("plugin:window|close", { label: "director-viewfinder" });
  });

  await step(run, "open the AI director desk and the voice studio on their sidecars", () => openSidecarDesks(run));

  await step(run, "streamed text from the relay", async () => {
    await addNode(main, "aiTextNode");
    const node = '[data-node-type="aiTextNode"]';
    await main.fill(`${node} textarea[aria-label="提示词"]`, "写一句雨夜的开场白");
    await main.check(`${node} input[name="stream"]`);
    // The node's default model: the request goes with an empty model text and the relay picks one.
    await main.click(`${node} button`, { text: "生成", exact: true });
    await eventually(
      async () => (await main.value(`${node} textarea[aria-label="结果"]`)) === "写一句雨夜的开场白",
      STEP_MS,
      "the streamed text in the result",
    );
  });

  const imagePath = await step(run, "an image node from the relay", async () => {
    await addNode(main, "imageNode");
    await main.fill('[data-node-type="imageNode"] textarea[aria-label="提示词"]', "雨夜里撑伞的女孩");
    await main.click('[data-node-type="imageNode"] button', { text: "生成", exact: true });
    await eventually(async () => (await main.loadedImages('[data-node-type="imageNode"] img')) > 0, STEP_MS, "the generated image shown");
    const imageOf = (record) => JSON.parse(record.nodesJson).find((node) => node.type === "imageNode")?.data.imageUrl;
    return imageOf(await savedProject(main, projectId, imageOf, "the image node's save"));
  });

  await step(run, "the image saved to Downloads", async () => {
    const path = await main.invoke("save_image_source_to_downloads", { source: imagePath, suggestedFileName: "主线.png" });
    assert.equal(path, join(downloads, "主线.png"));
    assert.ok(existsSync(path), path);
    assert.deepEqual([...readFileSync(path).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });
  return { projectId };
}

/**
 * The second pass on the same folders, after the first one's exit: the project reads back as saved, and
 * both sidecars start afresh (a sidecar left behind would hold its port).
 */
export async function secondRoad(run, { projectId }) {
  const { main } = run;
  await step(run, "sign in again", () => signIn(main));
  // At once, with a real press of the pointer: the first click after signing in counts.
  await step(run, "one click opens the project", async () => {
    await run.press(`[data-project-id="${projectId}"]`);
    await main.waitFor(`[data-project-id="${projectId}"][aria-current="true"]`);
    await main.waitFor('[data-node-type="imageNode"]');
  });
  await step(run, "the project reads back", async () => {
    const record = await main.invoke("get_project_record", { projectId });
    const types = JSON.parse(record.nodesJson).map((node) => node.type);
    assert.deepEqual(types.sort(), ["aiTextNode", "imageNode", "textAnnotationNode", "uploadNode"]);
    assert.ok(record.nodesJson.includes("第一场：雨夜"));
  });
  await step(run, "the workbench job reads back with its pictures", async () => {
    await main.click('[data-view="workbench"]');
    await main.click('[data-testid="workbench-jobs"] [data-job-id]', { text: "主线上新" });
    await main.waitFor('[data-testid="workbench-job"][data-status="completed"][data-pictures-done="2"]');
    await eventually(async () => (await main.loadedImages('[data-testid="workbench-job"] [data-shot-id] img[data-picture]')) === 2, STEP_MS, "the job's two pictures shown");
    await main.click('[data-view="canvas"]');
  });
  await step(run, "the sidecar desks open again", () => openSidecarDesks(run));

  // The splat renderer decodes in a worker it starts from a blob address: our content-security policy
  // must let it start in the real window as in Chromium.
  await step(run, "the 3D director desk's splat experiment passes", async () => {
    const path = "/director-desk/gaussian-splat-experiment.html";
    await main.invoke("plugin:webview|create_webview_window", { options: { label: "previz-studio", url: path, title: "高斯泼溅实验", width: 1200, height: 800 } });
    await hasWindow(main, "previz-studio");
    const experiment = await run.window("previz-studio", path);
    await experiment.waitFor('[data-testid="smoke-result"]:not([data-result="running"])', { timeout: 600_000 });
    assert.equal(await experiment.attribute('[data-testid="smoke-result"]', "data-result"), "pass");
  });
}
