// The pose studio against the real back end: a pose-studio node opens the studio in its sandboxed frame,
// the frame starts from the node, borrows the main page's file chooser, and its applied pose lands on the
// node and in the project's saved canvas; opened again, the studio starts from that pose.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  addNode,
  createProject,
  endRun,
  freshFolders,
  openMainPage,
  playwrightSteps,
  savedProject,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page;
const consoleLines = [];

// A 1 × 1 PNG for the reference chooser.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(() => endRun({ shot: [page, "pose-studio.png"], browser: context, programs: [headless, relay], lines: consoleLines }));

test("the pose studio frame applies a pose to a pose-studio node, and the project's save carries it", async (t) => {
  if (!relay || !(await headless.has("login")) || !(await headless.has("get_project_record"))) {
    t.skip("this build has no relay sign-in or project store");
    return;
  }
  const steps = playwrightSteps(page);
  await signIn(steps);
  const projectId = await createProject(steps, "姿势项目");
  await addNode(steps, "poseStudioNode");
  const node = page.locator('[data-node-type="poseStudioNode"]');
  await node.getByLabel("附加提示词").fill("雨夜");
  await node.getByRole("button", { name: "编辑姿势" }).click();

  // The frame carries the sandbox flags and the lent chooser, and starts from the node.
  const frameElement = page.getByTestId("pose-studio-frame");
  assert.equal(await frameElement.getAttribute("sandbox"), "allow-same-origin allow-scripts allow-downloads allow-modals");
  assert.equal(await frameElement.getAttribute("src"), "/pose-studio/editor/freepose.html?embedded=1");
  assert.equal(await frameElement.evaluate((frame) => typeof frame.poseStudioChooseFiles), "function");
  const studio = page.frameLocator('[data-testid="pose-studio-frame"]');
  await studio.locator('[data-testid="pose-editor"][data-loaded="true"]').waitFor({ timeout: 15_000 });
  assert.equal(await studio.getByLabel("附加提示词").inputValue(), "雨夜");

  // A reference picture chosen through the main page's chooser reaches the studio.
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), studio.getByRole("button", { name: "选择图片" }).click()]);
  assert.ok(chooser.isMultiple());
  await chooser.setFiles({ name: "参考.png", mimeType: "image/png", buffer: PIXEL });
  await studio.getByTestId("pose-references").getByText("参考.png").waitFor();

  await studio.getByRole("button", { name: "添加人物" }).click();
  await studio.getByLabel("附加提示词").fill("雨夜 逆光");
  await studio.getByRole("button", { name: "应用" }).click();
  await page.getByTestId("pose-studio-overlay").waitFor({ state: "detached" });
  await node.getByTestId("pose-summary").getByText("2 人 · 512 × 768").waitFor();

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
  await node.getByRole("button", { name: "编辑姿势" }).click();
  await studio.locator('[data-testid="pose-editor"][data-loaded="true"]').waitFor({ timeout: 15_000 });
  assert.equal(await studio.getByTestId("pose-canvas").getAttribute("data-people"), "2");
  await studio.getByRole("button", { name: "取消" }).click();
  await page.getByTestId("pose-studio-overlay").waitFor({ state: "detached" });
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});
