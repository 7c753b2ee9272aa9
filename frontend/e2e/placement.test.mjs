// Where new nodes land, on the road the user takes: every type of the add menu added one after another
// into a fresh project and into an episode's canvas, in headless Chromium against tarnis-headless, in a
// maximised main window. Each node is on screen once it is made (the view follows only when the screen is
// full), and no two nodes overlap.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  STEP_MS,
  addNode,
  brokenWords,
  browserFailure,
  closeLeftOpen,
  createProject,
  endRun,
  eventually,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page, steps;
const consoleLines = [];
let ready = false;

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
  // The main window maximised on a common screen: room for several nodes side by side.
  await page.setViewportSize({ width: 1920, height: 1080 });
  steps = playwrightSteps(page);
  if (relay && (await headless.has("login")) && (await headless.has("get_project_record"))) {
    await signIn(steps);
    ready = true;
  }
});

after(() => endRun({ shot: [page, "placement.png"], browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

const skipped = (t) => (ready ? false : (t.skip("needs the fake relay's sign-in and the project store"), true));

/** The rectangles of the nodes drawn on the canvas now, by node id, in screen pixels. */
const drawnNodes = () =>
  page.$$eval(".react-flow__node", (nodes) =>
    nodes.map((node) => {
      const box = node.getBoundingClientRect();
      return { id: node.dataset.id, type: node.dataset.testid ?? node.className, x: box.x, y: box.y, width: box.width, height: box.height };
    }),
  );

const canvasBox = () => page.locator(".react-flow").boundingBox();

const inside = (outer, inner) =>
  inner.x >= outer.x - 0.5 &&
  inner.y >= outer.y - 0.5 &&
  inner.x + inner.width <= outer.x + outer.width + 0.5 &&
  inner.y + inner.height <= outer.y + outer.height + 0.5;

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** Adds every type the add menu offers; each new node must be (or come) on screen, and none may overlap. */
async function addEveryType(where) {
  const types = await page.$$eval('select[aria-label="node type"] option', (options) => options.map((o) => o.value));
  for (const type of types) {
    const before = new Set((await drawnNodes()).map((node) => node.id));
    await addNode(steps, type);
    const made = await eventually(async () => (await drawnNodes()).find((node) => !before.has(node.id)), STEP_MS, `the new ${type}`);
    const screen = await canvasBox();
    // The view may still be gliding to a node placed beyond a full screen.
    await eventually(
      async () => {
        const now = (await drawnNodes()).find((node) => node.id === made.id);
        return now && inside(screen, now);
      },
      STEP_MS,
      `${where}: the new ${type} on screen (canvas ${JSON.stringify(screen)}, node ${JSON.stringify(made)})`,
      consoleLines,
    );
  }
  const nodes = await drawnNodes();
  assert.equal(nodes.length, types.length);
  const clashes = [];
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      if (overlap(nodes[i], nodes[j])) clashes.push(`${nodes[i].id} × ${nodes[j].id}`);
    }
  }
  assert.deepEqual(clashes, [], `${where}: overlapping nodes`);
  // Every node's labels and buttons keep their words whole.
  assert.deepEqual(await brokenWords(page.locator(".react-flow__nodes")), [], `${where}: words broken over lines`);
  return types;
}

test("every type of the add menu lands on screen and clear of every other node, in a fresh project", async (t) => {
  if (skipped(t)) return;
  await createProject(steps, "摆放");
  const types = await addEveryType("fresh project");
  assert.equal(types.length, 26);
});

test("every type of the add menu lands on screen and clear of every other node, in an episode's canvas", async (t) => {
  if (skipped(t)) return;
  await createProject(steps, "分集摆放");
  await addNode(steps, "episodeSubCanvasNode");
  await page.locator(".react-flow__node-episodeSubCanvasNode").getByRole("button", { name: "进入分集画布" }).click();
  await page.getByTestId("episode-bar").waitFor();
  const types = await addEveryType("episode canvas");
  assert.equal(types.length, 25);
});
