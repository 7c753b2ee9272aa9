// Generation nodes end to end: the real front end in headless Chromium against tarnis-headless in browser
// mode and the fake relay. An image node's picture comes from the relay, is stored in the project and is
// shown through the bridge's local-file route; a picture chosen on an upload node is stored the same way;
// a storyboard sheet is split into frames that appear on the canvas and are saved with the project.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  addNode as addNodeBy,
  browserFailure,
  clickOnCanvas,
  closeLeftOpen,
  connectNodes,
  createProject as createProjectBy,
  endRun,
  freshFolders,
  keepFailures,
  openBrowser,
  playwrightSteps,
  savedProject as savedProjectBy,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page;
const consoleLines = [];

async function missing(commands) {
  const absent = [];
  for (const cmd of commands) if (!(await headless.has(cmd))) absent.push(cmd);
  return absent;
}

const createProject = (name) => createProjectBy(playwrightSteps(page), name);

async function addNode(type) {
  await addNodeBy(playwrightSteps(page), type);
  return page.locator(`[data-node-type="${type}"]`).last();
}

// Images whose file the page could load (a broken one has no natural width).
async function loadedImages(selector) {
  return page.$$eval(selector, (images) => images.filter((img) => img.complete && img.naturalWidth > 0).map((img) => img.getAttribute("src")));
}

const savedProject = (projectId, accept) => savedProjectBy(playwrightSteps(page), projectId, accept);

let ready = false;

// Skips the test, saying what it needs, unless the build has the commands and the page signed in.
async function skipped(t, commands) {
  const absent = await missing(commands);
  if (ready && absent.length === 0) return false;
  t.skip(`needs ${[...absent, ...(ready ? [] : ["relay sign-in and the project store"])].join(", ")}`);
  return true;
}

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openBrowser(folders.profile, consoleLines));
  await page.goto(headless.page("/index.html"));
  if (relay && (await missing(["login", "upsert_project_record", "get_project_record"])).length === 0) {
    await signIn(playwrightSteps(page));
    ready = true;
  }
});

after(() => endRun({ shot: [page, "generation.png"], browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

test("an image node shows the picture the relay generated, stored in the project", async (t) => {
  if (await skipped(t, ["generate_image", "prepare_node_image_source"])) return;
  const projectId = await createProject("生成图片");
  const node = await addNode("imageNode");
  await node.getByLabel("提示词").fill("雨夜里撑伞的女孩");
  await node.getByLabel("画幅").selectOption("16:9");
  await node.getByRole("button", { name: "生成" }).click();

  // The stored preview is a local file: the page shows it through the bridge's local-file route.
  await page.waitForFunction(
    () => Array.from(document.querySelectorAll('[data-node-type="imageNode"] img')).some((img) => img.naturalWidth > 0),
  );
  const shown = await loadedImages('[data-node-type="imageNode"] img');
  assert.equal(shown.length, 1, consoleLines.join("\n"));
  assert.match(shown[0], /^\/__tarnis__\/asset\//);

  const saved = await savedProject(projectId, (record) => record.nodesJson.includes("imageUrl"));
  const [image] = JSON.parse(saved.nodesJson);
  assert.equal(image.type, "imageNode");
  assert.equal(image.data.prompt, "雨夜里撑伞的女孩");
  assert.ok(image.data.imageUrl.startsWith("/"), image.data.imageUrl);
  // The ratio chosen stays chosen (the relay's picture is square).
  assert.equal(image.data.aspectRatio, "16:9");
  assert.equal(await node.getByLabel("画幅").inputValue(), "16:9");
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

test("a picture chosen on an upload node is stored in the project and shown", async (t) => {
  if (await skipped(t, ["prepare_node_image_binary"])) return;
  const projectId = await createProject("上传图片");
  const node = await addNode("uploadNode");
  await node.locator('input[type="file"]').setInputFiles(new URL("../../tests/image/fixtures/rgb.jpg", import.meta.url).pathname);

  await page.waitForFunction(
    () => Array.from(document.querySelectorAll('[data-node-type="uploadNode"] img')).some((img) => img.naturalWidth > 0),
  );
  const saved = await savedProject(projectId, (record) => record.nodesJson.includes("imageUrl"));
  const [upload] = JSON.parse(saved.nodesJson);
  assert.equal(upload.data.fileName, "rgb.jpg");
  assert.match(upload.data.imageUrl, /\/images\/[0-9a-f]{32}\.jpg$/);
});

test("a storyboard sheet split into a 2 × 2 grid puts its four frames on the canvas", async (t) => {
  if (await skipped(t, ["split_image_source"])) return;
  const projectId = await createProject("分镜切分");
  const node = await addNode("storyboardNode");
  // The fake relay's picture is a 2 × 2 sheet of four colours.
  await node.getByLabel("图片地址").fill(`${relay.url}/media/image-1.png`);
  await node.getByRole("button", { name: "切分", exact: true }).click();

  await page.waitForFunction(
    () => Array.from(document.querySelectorAll('[data-node-type="uploadNode"] img')).filter((img) => img.naturalWidth > 0).length === 4,
  );
  const saved = await savedProject(projectId, (record) => record.nodeCount === 5);
  const nodes = JSON.parse(saved.nodesJson);
  const frames = nodes.filter((n) => n.type === "uploadNode");
  assert.deepEqual(
    frames.map((f) => f.data.frameIndex),
    [1, 2, 3, 4],
  );
  const storyboard = nodes.find((n) => n.type === "storyboardNode");
  const edges = JSON.parse(saved.edgesJson);
  assert.deepEqual(
    edges.map((e) => e.source),
    [storyboard.id, storyboard.id, storyboard.id, storyboard.id],
  );
  // Frames read left to right, then top to bottom, to the right of the sheet.
  assert.ok(frames[1].position.x > frames[0].position.x && frames[2].position.y > frames[0].position.y);
  assert.ok(frames.every((f) => f.position.x > storyboard.position.x));

  // Each frame is a quarter of the sheet: the sheet's colour of that corner.
  const corners = await page.$$eval('[data-node-type="uploadNode"] img', (images) =>
    images.map((img) => {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return Array.from(context.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 2), 1, 1).data.slice(0, 3));
    }),
  );
  assert.deepEqual(corners, [
    [200, 60, 50],
    [50, 140, 200],
    [60, 170, 90],
    [220, 180, 40],
  ]);
});

test("a 3 × 3 sheet split and merged again gives its nine frames back, laid apart and numbered legibly", async (t) => {
  if (await skipped(t, ["split_image_source", "merge_storyboard_images"])) return;
  await createProject("分镜往返");
  const node = await addNode("storyboardNode");
  // A 300 × 300 sheet of nine 100 × 100 cells, each a colour of its own.
  const colours = [
    [230, 40, 40], [40, 200, 60], [40, 80, 230],
    [240, 200, 30], [200, 40, 200], [30, 200, 210],
    [250, 140, 20], [120, 120, 120], [250, 250, 250],
  ];
  const sheet = await page.evaluate((colours) => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 300;
    const context = canvas.getContext("2d");
    colours.forEach(([r, g, b], i) => {
      context.fillStyle = `rgb(${r}, ${g}, ${b})`;
      context.fillRect((i % 3) * 100, Math.floor(i / 3) * 100, 100, 100);
    });
    return canvas.toDataURL("image/png");
  }, colours);
  await node.getByLabel("图片地址").fill(sheet);
  await node.getByLabel("行", { exact: true }).fill("3");
  await node.getByLabel("列", { exact: true }).fill("3");
  await node.getByRole("button", { name: "切分", exact: true }).click();
  const frames = page.locator('[data-node-type="uploadNode"]');
  await page.waitForFunction(
    () => Array.from(document.querySelectorAll('[data-node-type="uploadNode"] img')).filter((img) => img.naturalWidth > 0).length === 9,
  );

  // The nine frames lie apart, so each one's handles can be reached.
  const boxes = await frames.evaluateAll((elements) => elements.map((element) => element.closest(".react-flow__node").getBoundingClientRect().toJSON()));
  for (const [i, a] of boxes.entries()) {
    for (const b of boxes.slice(i + 1)) {
      const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
      assert.ok(apart, `frames overlap: ${JSON.stringify([a, b])}`);
    }
  }

  // Merged on the same node: its nine frames, not its own sheet, in reading order.
  await clickOnCanvas(page, node.getByRole("button", { name: "合并帧", exact: true }));
  const merged = node.locator("img[data-image-source]");
  await page.waitForFunction(
    (sheet) => {
      const img = document.querySelector('[data-node-type="storyboardNode"] img[data-image-source]');
      return img && img.complete && img.naturalWidth > 0 && !img.getAttribute("data-image-source").startsWith("data:") && img.getAttribute("data-image-source") !== sheet;
    },
    sheet,
  );
  const sampled = await merged.evaluate(async (img) => {
    // The element may be taking a new address of the same file: sample it once it has loaded.
    if (!img.complete || img.naturalWidth === 0) await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    const pixel = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
    // Cells of 100 px, 12 px apart, 24 px from the edge: each cell's middle, and its top-left corner where
    // the frame number sits.
    const cells = [];
    for (let i = 0; i < 9; i++) {
      const x = 24 + (i % 3) * 112;
      const y = 24 + Math.floor(i / 3) * 112;
      const corner = Array.from(context.getImageData(x + 1, y + 1, 24, 24).data);
      cells.push({ middle: pixel(x + 50, y + 60), corner });
    }
    return { width: img.naturalWidth, height: img.naturalHeight, cells };
  });
  assert.deepEqual([sampled.width, sampled.height], [372, 372]);
  const near = (a, b) => a.every((v, k) => Math.abs(v - b[k]) <= 6);
  sampled.cells.forEach((cell, i) => assert.ok(near(cell.middle, colours[i]), `cell ${i + 1}: ${cell.middle} for ${colours[i]}`));

  // The number's box is the corner's commonest colour; its text is the light one drawn on it.
  const luminance = ([r, g, b]) =>
    [r, g, b].map((c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4)).reduce((sum, c, k) => sum + c * [0.2126, 0.7152, 0.0722][k], 0);
  for (const [i, { corner }] of sampled.cells.entries()) {
    const counts = new Map();
    for (let p = 0; p < corner.length; p += 4) {
      const key = corner.slice(p, p + 3).join(",");
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    const box = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
    const text = [...counts.keys()].map((key) => key.split(",").map(Number)).sort((a, b) => luminance(b) - luminance(a))[0];
    const contrast = (luminance(text) + 0.05) / (luminance(box) + 0.05);
    assert.ok(contrast >= 4.5, `cell ${i + 1}: label ${text} on ${box}, contrast ${contrast.toFixed(2)}`);
  }
});

test("a generated video saved to assets is an entry of the library", async (t) => {
  if (await skipped(t, ["generate_video", "video_task_status", "download_remote_video_to_asset", "upsert_asset"])) return;
  const projectId = await createProject("视频入库");
  const node = await addNode("videoGeneratorNode");
  await node.getByLabel("提示词").fill("雨夜街头");
  await node.getByRole("button", { name: "生成", exact: true }).click();
  await node.locator("video[data-video-source]").waitFor();
  await node.getByRole("button", { name: "存入素材库", exact: true }).click();
  await node.getByRole("status").filter({ hasText: "已存入素材库" }).waitFor();

  const assets = (await headless.invoke("list_project_assets", { projectId })).value;
  assert.equal(assets.length, 1, JSON.stringify(assets));
  assert.equal(assets[0].type, "video_segment");
  assert.equal(assets[0].name, "雨夜街头");
  assert.match(JSON.parse(assets[0].dataJson).fileRef, /^asset:/);

  // The open library shows it, playable from its stored file.
  await page.getByTestId("open-asset-library").click();
  const library = page.getByTestId("asset-library");
  await library.getByRole("tab", { name: "视频片段" }).click();
  await library.locator(`[data-asset-id="${assets[0].id}"] video`).waitFor();
  await page.getByTestId("open-asset-library").click();

  // Wired into export video, "download to project" files it among the project's video segments under the
  // name it is exported by, its file named by its container (not an image named by its hash).
  const exporter = await addNode("exportVideoNode");
  await connectNodes(page, node, exporter);
  await exporter.getByRole("button", { name: "下载到项目", exact: true }).click();
  const saved = await exporter.getByRole("status").filter({ hasText: "已保存到" }).textContent();
  const filed = (await headless.invoke("list_project_assets", { projectId })).value.filter((asset) => asset.id !== assets[0].id);
  assert.equal(filed.length, 1, JSON.stringify(filed));
  assert.equal(filed[0].type, "video_segment");
  assert.equal(filed[0].name, "雨夜街头");
  assert.equal(JSON.parse(filed[0].dataJson).originalFileName, "雨夜街头.mp4");
  assert.match(saved, new RegExp(`/assets/${projectId}/[0-9a-f-]{36}\\.mp4$`));
});
