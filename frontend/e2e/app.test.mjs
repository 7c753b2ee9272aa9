// The real front end in headless Chromium against the real back end (tarnis-headless in browser mode):
// start-up ends in "login" without a session; with the relay's sign-in and the project store in the
// build, a project is created and edited, and the debounced save reaches the database.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  createProject,
  endRun,
  freshFolders,
  openBrowser,
  playwrightSteps,
  signIn,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page;
const consoleLines = [];

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openBrowser(folders.profile, consoleLines));
  await page.goto(headless.page("/index.html"));
});

after(() => endRun({ shot: [page, "last.png"], browser: context, programs: [headless, relay], lines: consoleLines }));

test("the main application starts in login without a session and tells the back end it is ready", async () => {
  await page.waitForSelector('[data-app-state="login"]', { timeout: 15_000 });
  await page.waitForSelector('[data-testid="login-view"] form');
  // The readiness signal reached the back end, which revealed the main window.
  let visible;
  for (let i = 0; i < 50 && visible?.value !== true; i++) {
    visible = await headless.invoke("plugin:window|is_visible", { label: "main" });
    if (visible.value !== true) await page.waitForTimeout(100);
  }
  assert.deepEqual(visible, { cmd: "plugin:window|is_visible", ok: true, value: true });
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));

  // The language switch changes the page's texts and is remembered.
  await page.getByTestId("language-switch").click();
  await page.getByRole("button", { name: "Sign in" }).waitFor();
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("tarnis.settings.v1")).language), "en");
  await page.getByTestId("language-switch").click();
  await page.getByRole("button", { name: "登录" }).waitFor();
});

test("the bridge answers nothing without its key, and no other site frames or reads it", async () => {
  // Without the cookie the key's swap set: refused, page and invoke alike.
  assert.equal((await fetch(`${headless.url}/index.html`)).status, 403);
  const invoke = await fetch(`${headless.url}/__tarnis__/invoke`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "Tarnis-Window": "main", "Tarnis-Webview": "main" },
    body: JSON.stringify({ cmd: "get_brand_id" }),
  });
  assert.equal(invoke.status, 403);
  // A page of another origin in the same browser (which holds the cookie) can neither frame our page,
  // with or without the key, nor read an invoke's answer.
  const other = await context.newPage();
  await other.setContent(
    `<iframe id="plain" src="${headless.url}/index.html"></iframe><iframe id="keyed" src="${headless.page("/index.html")}"></iframe>`,
  );
  await other.waitForTimeout(500);
  const frames = other.frames().slice(1);
  assert.equal(frames.length, 2);
  for (const frame of frames) assert.ok(!frame.url().startsWith(headless.url), `framed: ${frame.url()}`);
  const read = await other.evaluate(
    (url) =>
      fetch(`${url}/__tarnis__/invoke`, { method: "POST", credentials: "include", body: '{"cmd":"get_brand_id"}' })
        .then((response) => response.status)
        .catch(() => "blocked"),
    headless.url,
  );
  assert.ok(read === "blocked" || read === 403, String(read));
  await other.close();
});

test("signing in against the relay enters ready", async (t) => {
  if (!relay || !(await headless.has("login"))) {
    t.skip("this build has no relay sign-in yet (the login command and the fake relay)");
    return;
  }
  await signIn(playwrightSteps(page));
});

test("a created and edited project is saved to the database by the debounced save", async (t) => {
  const missing = [];
  for (const cmd of ["list_project_summaries", "get_project_record", "upsert_project_record"]) {
    if (!(await headless.has(cmd))) missing.push(cmd);
  }
  const ready = (await page.getAttribute("[data-app-state]", "data-app-state")) === "ready";
  if (missing.length > 0 || !ready) {
    t.skip(`needs ${[...missing, ...(ready ? [] : ["a signed-in session"])].join(", ")}`);
    return;
  }
  const projectId = await createProject(playwrightSteps(page), "端到端项目");

  // Created projects are written at once.
  const created = await headless.invoke("get_project_record", { projectId });
  assert.equal(created.ok, true);
  assert.equal(created.value.name, "端到端项目");
  assert.equal(created.value.nodeCount, 0);

  // Add a note and type into it; the save follows the typing after the debounce and idle wait.
  await page.selectOption('select[aria-label="node type"]', "textAnnotationNode");
  await page.getByRole("button", { name: "添加节点" }).click();
  const note = page.locator('[data-node-type="textAnnotationNode"] textarea');
  await note.fill("第一场：雨夜");

  let saved;
  for (let i = 0; i < 50; i++) {
    saved = await headless.invoke("get_project_record", { projectId });
    if (saved.ok && saved.value.nodesJson.includes("第一场：雨夜")) break;
    await page.waitForTimeout(100);
  }
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const nodes = JSON.parse(saved.value.nodesJson);
  assert.equal(nodes.length, 1);
  assert.equal(nodes[0].type, "textAnnotationNode");
  assert.equal(nodes[0].data.text, "第一场：雨夜");
  assert.equal(saved.value.nodeCount, 1);
  assert.ok(saved.value.updatedAt >= created.value.updatedAt);
  assert.deepEqual(Object.keys(JSON.parse(saved.value.historyJson)).sort(), ["future", "imagePool", "past"]);
});
