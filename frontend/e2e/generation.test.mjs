// Generation nodes end to end: the real front end in headless Chromium against tarnis-headless in browser
// mode and the fake relay. An image node's picture comes from the relay, is stored in the project and is
// shown through the bridge's local-file route; a picture chosen on an upload node is stored the same way;
// a storyboard sheet is split into frames that appear on the canvas and are saved with the project.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  addNode as addNodeBy,
  createProject as createProjectBy,
  endRun,
  freshFolders,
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

test("an image node shows the picture the relay generated, stored in the project", async (t) => {
  if (await skipped(t, ["generate_image", "prepare_node_image_source"])) return;
  const projectId = await createProject("生成图片");
  const node = await addNode("imageNode");
  await node.getByLabel("提示词").fill("雨夜里撑伞的女孩");
  await node.getByRole("button", { name: "生成" }).click();

  // The stored preview is a local file: the page shows it through the bridge's local-file route.
  await page.waitForFunction(
    () => Array.from(document.querySelectorAll('[data-node-type="imageNode"] img')).some((img) => img.naturalWidth > 0),
    null,
    { timeout: 20_000 },
  );
  const shown = await loadedImages('[data-node-type="imageNode"] img');
  assert.equal(shown.length, 1, consoleLines.join("\n"));
  assert.match(shown[0], /^\/__tarnis__\/asset\//);

  const saved = await savedProject(projectId, (record) => record.nodesJson.includes("imageUrl"));
  const [image] = JSON.parse(saved.nodesJson);
  assert.equal(image.type, "imageNode");
  assert.equal(image.data.prompt, "雨夜里撑伞的女孩");
  assert.ok(image.data.imageUrl.startsWith("/"), image.data.imageUrl);
  assert.equal(image.data.aspectRatio, "1:1");
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

test("a picture chosen on an upload node is stored in the project and shown", async (t) => {
  if (await skipped(t, ["prepare_node_image_binary"])) return;
  const projectId = await createProject("上传图片");
  const node = await addNode("uploadNode");
  await node.locator('input[type="file"]').setInputFiles(new URL("../../tests/image/fixtures/rgb.jpg", import.meta.url).pathname);

  await page.waitForFunction(
    () => Array.from(document.querySelectorAll('[data-node-type="uploadNode"] img')).some((img) => img.naturalWidth > 0),
    null,
    { timeout: 20_000 },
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
    null,
    { timeout: 20_000 },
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
