// The pose studio against the real back end: a pose-studio node opens the studio in its sandboxed frame,
// the frame starts from the node, borrows the main page's file chooser, and its applied pose lands on the
// node and in the project's saved canvas; opened again, the studio starts from that pose. The applied
// reference is kept as an image file that the project's saves keep, and a node wired after the
// pose-studio node receives it; a pose saved by the flat editor still loads.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import {
  STEP_MS,
  addNode,
  browserFailure,
  clickOnCanvas,
  closeLeftOpen,
  createProject,
  endRun,
  eventually,
  fitView,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  savedProject,
  settledView,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page, projectId;
const consoleLines = [];

// A 1 × 1 PNG for the reference chooser.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(() => endRun({ shot: [page, "pose-studio.png"], browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

test("the pose studio frame applies a pose to a pose-studio node, and the project's save carries it", async (t) => {
  if (!relay || !(await headless.has("login")) || !(await headless.has("get_project_record"))) {
    t.skip("this build has no relay sign-in or project store");
    return;
  }
  const steps = playwrightSteps(page);
  await signIn(steps);
  projectId = await createProject(steps, "姿势项目");
  await addNode(steps, "poseStudioNode");
  const node = page.locator('[data-node-type="poseStudioNode"]');
  await node.getByLabel("附加提示词").fill("雨夜");
  // An export node put by the user right under the pose node, which grows when a pose is applied.
  await addNode(steps, "exportVideoNode");
  const below = page.locator('[data-node-type="exportVideoNode"]');
  await fitView(page);
  const [small, title] = [await node.boundingBox(), await below.locator("div.rounded-t-lg").boundingBox()];
  await page.mouse.move(title.x + 20, title.y + 8);
  await page.mouse.down();
  await page.mouse.move(small.x + 20, small.y + small.height + 30 + 8, { steps: 10 });
  await page.mouse.up();
  await settledView(page);
  const placed = await below.boundingBox();
  const under = placed.y - (small.y + small.height);
  assert.ok(under >= 0 && under < 60, `the export node right under the pose node: ${JSON.stringify([small, placed])}`);
  await clickOnCanvas(page, node.getByRole("button", { name: "编辑姿势" }));

  // The frame carries the sandbox flags and the lent chooser, and starts from the node.
  const frameElement = page.getByTestId("pose-studio-frame");
  assert.equal(await frameElement.getAttribute("sandbox"), "allow-same-origin allow-scripts allow-downloads allow-modals");
  assert.equal(await frameElement.getAttribute("src"), "/pose-studio/editor/freepose.html?embedded=1");
  assert.equal(await frameElement.evaluate((frame) => typeof frame.poseStudioChooseFiles), "function");
  const studio = page.frameLocator('[data-testid="pose-studio-frame"]');
  await studio.locator('[data-testid="pose-editor"][data-loaded="true"]').waitFor();
  assert.equal(await studio.getByLabel("附加提示词").inputValue(), "雨夜");

  // A reference picture chosen through the main page's chooser reaches the studio.
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), studio.getByRole("button", { name: "选择图片" }).click()]);
  assert.ok(chooser.isMultiple());
  await chooser.setFiles({ name: "参考.png", mimeType: "image/png", buffer: PIXEL });
  await studio.getByTestId("pose-references").getByText("参考.png").waitFor();

  await studio.getByRole("button", { name: "添加高个人物" }).click();
  await studio.getByLabel("附加提示词").fill("雨夜 逆光");
  await studio.getByRole("button", { name: "应用" }).click();
  await page.getByTestId("pose-studio-overlay").waitFor({ state: "detached" });
  await node.getByTestId("pose-summary").getByText("2 人 · 512 × 768").waitFor();
  // The node grew by its picture and took the room below it: the export node moved down, clear of it.
  await eventually(() => node.locator("img").evaluate((image) => image.complete && image.naturalWidth > 0), STEP_MS, "the pose picture shown");
  await settledView(page);
  const [grown, moved] = [await node.boundingBox(), await below.boundingBox()];
  assert.ok(grown.height > small.height + 100, `the pose node grew: ${JSON.stringify([small, grown])}`);
  assert.ok(moved.y >= grown.y + grown.height, `the export node clear of the grown pose node: ${JSON.stringify([grown, moved])}`);

  const saved = await savedProject(
    steps,
    projectId,
    (record) => record.nodesJson.includes("tarnis-pose-studio"),
    "the project saved with the pose",
  );
  const [posed] = JSON.parse(saved.nodesJson);
  assert.equal(posed.type, "poseStudioNode");
  const { pose, ...fields } = posed.data;
  assert.equal(pose.version, 3);
  assert.equal(pose.kind, "tarnis-pose-studio");
  assert.match(pose.poseReference, /^data:image\/png;base64,/);
  assert.equal(pose.editor.people.length, 2);
  assert.deepEqual(
    { personCount: fields.personCount, poseImageWidth: fields.poseImageWidth, poseImageHeight: fields.poseImageHeight, extraPrompt: fields.extraPrompt },
    { personCount: 2, poseImageWidth: 512, poseImageHeight: 768, extraPrompt: "雨夜 逆光" },
  );

  // Opened again, the studio starts from the applied pose; cancel leaves the node as it was.
  await clickOnCanvas(page, node.getByRole("button", { name: "编辑姿势" }));
  await studio.locator('[data-testid="pose-editor"][data-loaded="true"]').waitFor();
  assert.equal(await studio.getByTestId("pose-editor").getAttribute("data-people"), "2");
  await studio.getByRole("button", { name: "取消" }).click();
  await page.getByTestId("pose-studio-overlay").waitFor({ state: "detached" });
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

/** The pose-studio node's data as the project's save has it, once `accept` takes it. */
async function savedPoseNode(steps, accept, what) {
  const saved = await savedProject(steps, projectId, (record) => accept(JSON.parse(record.nodesJson).find((n) => n.type === "poseStudioNode")?.data ?? {}), what);
  return JSON.parse(saved.nodesJson).find((n) => n.type === "poseStudioNode").data;
}

test("the applied reference is kept as a file through saves, and a node wired after the pose-studio node receives it", async (t) => {
  if (!projectId) {
    t.skip("needs the project of the first test");
    return;
  }
  const steps = playwrightSteps(page);
  // The project has no root folder: its images live in the application's folder, and each save clears
  // away the files its nodes no longer name.
  const stored = await savedPoseNode(steps, (data) => typeof data.imageUrl === "string", "the reference stored as a file");
  assert.equal(stored.previewImageUrl, stored.imageUrl);
  assert.ok(existsSync(stored.imageUrl), `the reference file ${stored.imageUrl}`);

  const node = page.locator('[data-node-type="poseStudioNode"]');
  for (const prompt of ["第一次保存", "第二次保存"]) {
    await node.getByLabel("附加提示词").fill(prompt);
    const data = await savedPoseNode(steps, (d) => d.extraPrompt === prompt, `the save with “${prompt}”`);
    assert.equal(data.imageUrl, stored.imageUrl);
    assert.ok(existsSync(stored.imageUrl), `the reference file after the save with “${prompt}”`);
  }

  // A storyboard node wired after it shows the reference as its image.
  await addNode(steps, "storyboardNode");
  // New nodes go where the user looks and never on another node: the whole canvas in view before wiring.
  await fitView(page);
  const from = await node.locator(".react-flow__handle.source").boundingBox();
  const to = await page.locator('[data-node-type="storyboardNode"] .react-flow__handle.target').boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 10 + to.width / 2, from.y + ((to.y - from.y) * i) / 10 + to.height / 2);
  await page.mouse.up();
  const shown = page.locator('[data-node-type="storyboardNode"] img');
  await shown.waitFor();
  assert.equal(await shown.getAttribute("data-image-source"), stored.imageUrl);
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

test("a pose saved by the flat editor loads as figures", async (t) => {
  if (!projectId) {
    t.skip("needs the project of the first test");
    return;
  }
  const point = (x, y) => [x, y];
  const person = (dx) => ({
    keypoints: [
      [0.5, 0.15], [0.5, 0.25], [0.42, 0.25], [0.39, 0.4], [0.38, 0.53], [0.58, 0.25], [0.61, 0.4], [0.62, 0.53],
      [0.45, 0.53], [0.445, 0.7], [0.44, 0.87], [0.55, 0.53], [0.555, 0.7], [0.56, 0.87],
      [0.48, 0.135], [0.52, 0.135], [0.46, 0.145], [0.54, 0.145],
    ].map(([x, y]) => point(x + dx, y)),
  });
  const flat = { format: "tarnis-pose-editor", version: 1, width: 512, height: 768, people: [person(-0.2), person(0.2)] };
  await page.evaluate((saved) => localStorage.setItem("tarnis.pose-studio.poses.v1", JSON.stringify([{ name: "旧的双人姿势", editor: saved }])), flat);

  const node = page.locator('[data-node-type="poseStudioNode"]');
  await fitView(page);
  await clickOnCanvas(page, node.getByRole("button", { name: "编辑姿势" }));
  const studio = page.frameLocator('[data-testid="pose-studio-frame"]');
  await studio.locator('[data-testid="pose-editor"][data-loaded="true"]').waitFor();
  await studio.getByRole("button", { name: "旧的双人姿势", exact: true }).click();
  await studio.locator('[data-testid="pose-editor"][data-people="2"]').waitFor();
  await studio.getByRole("button", { name: "应用" }).click();
  await page.getByTestId("pose-studio-overlay").waitFor({ state: "detached" });
  await node.getByTestId("pose-summary").getByText("2 人 · 512 × 768").waitFor();
  const data = await savedPoseNode(playwrightSteps(page), (d) => d.pose?.editor?.version === 2 && d.pose.editor.people.length === 2, "the loaded pose applied");
  assert.deepEqual(
    data.pose.editor.people.map((p) => p.figure),
    ["mannequin-tall", "mannequin-tall"],
  );
});
