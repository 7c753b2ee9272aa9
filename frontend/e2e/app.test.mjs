// The real front end in headless Chromium against the real back end (tarnis-headless in browser mode):
// start-up ends in "login" without a session; with the relay's sign-in and the project store in the
// build, a project is created and edited, and the debounced save reaches the database. Many pages of one
// browser share its few connections to the bridge: every call answers and every page hears its events,
// also while long calls run, bytes travel as bytes, and a call with no stream to carry it fails instead of
// waiting for ever. The bridge's key reaches no other server of the machine. On a device without ComfyUI
// the image host is set in 模型与密钥, and a skill's reference picture reaches it, sent with the chosen models.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { join } from "node:path";
import {
  STEP_MS,
  browserFailure,
  closeLeftOpen,
  createProject,
  endRun,
  eventually,
  freshFolders,
  keepFailures,
  openBrowser,
  playwrightSteps,
  setImageHost,
  signIn,
  startFakeProgram,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, imageHost, headless, context, page;
const consoleLines = [];

before(async () => {
  folders = freshFolders();
  imageHost = await startFakeProgram("fake-image-host", folders.env);
  // A device the relay gives no ComfyUI: its settings have no ComfyUI tab.
  ({ relay, headless } = await startRelayAndHeadless(folders.env, ["--without-comfyui"]));
  ({ context, page } = await openBrowser(folders.profile, consoleLines));
  await page.goto(headless.page("/index.html"));
});

after(() => endRun({ shot: [page, "last.png"], browser: context, programs: [headless, relay, imageHost], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

test("the main application starts in login without a session and tells the back end it is ready", async () => {
  await page.waitForSelector('[data-app-state="login"]');
  await page.waitForSelector('[data-testid="login-view"] form');
  // The readiness signal reached the back end, which revealed the main window.
  let visible;
  await eventually(
    async () => (visible = await headless.invoke("plugin:window|is_visible", { label: "main" })).value === true,
    STEP_MS,
    "the main window revealed",
  ).catch(() => undefined);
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
  assert.equal((await headless.request("/index.html")).status, 403);
  const invoke = await headless.request("/__tarnis__/invoke", {
    method: "POST",
    headers: { "Content-Type": "application/json", "Tarnis-Window": "main", "Tarnis-Webview": "main" },
    body: JSON.stringify({ cmd: "get_brand_id" }),
  });
  assert.equal(invoke.status, 403);
  // A page of another origin in the same browser (which holds the cookie) can neither frame our page,
  // with or without the key, nor read an invoke's answer.
  const other = await context.newPage();
  // Each frame's load (of our page, or of the error page that stands for a refusal) is counted.
  await other.setContent(
    `<iframe id="plain" onload="this.dataset.loaded = 1" src="${headless.url}/index.html"></iframe>` +
      `<iframe id="keyed" onload="this.dataset.loaded = 1" src="${headless.page("/index.html")}"></iframe>`,
  );
  await other.locator("iframe:not([data-loaded])").first().waitFor({ state: "detached" });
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

test("the bridge's key reaches no other server of this machine, and what one gets opens nothing", async () => {
  // A server on another loopback port, as another user of the machine could run one, keeps what each
  // request brings; the browser visits it after the bridge's pages, by address and by name.
  const seen = [];
  const elsewhere = createHttpServer((request, response) => {
    seen.push({ url: request.url, headers: request.headers });
    response.setHeader("Content-Type", "text/html");
    response.end("<!doctype html><title>elsewhere</title><script>fetch('/probe', { credentials: 'include' })</script>");
  });
  await new Promise((resolve) => elsewhere.listen(0, "127.0.0.1", resolve));
  const visitor = await context.newPage();
  try {
    for (const host of ["127.0.0.1", "localhost"]) {
      await visitor.goto(`http://${host}:${elsewhere.address().port}/`);
      await eventually(() => seen.some((request) => request.url === "/probe" && request.headers.host.startsWith(host)), STEP_MS, `the probe on ${host}`);
    }
    const got = JSON.stringify(seen);
    assert.ok(!got.includes(headless.key), `the key reached another server: ${got}`);
    // A plain client with whatever that server got is refused.
    for (const { headers } of seen) {
      const carried = Object.fromEntries(["cookie", "authorization"].filter((name) => headers[name]).map((name) => [name, headers[name]]));
      assert.equal((await headless.request("/index.html", { headers: carried })).status, 403, JSON.stringify(carried));
    }
  } finally {
    await visitor.close();
    elsewhere.close();
  }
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
  await eventually(
    async () => (saved = await headless.invoke("get_project_record", { projectId })).ok && saved.value.nodesJson.includes("第一场：雨夜"),
    STEP_MS,
    "the debounced save",
  ).catch(() => undefined);
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const nodes = JSON.parse(saved.value.nodesJson);
  assert.equal(nodes.length, 1);
  assert.equal(nodes[0].type, "textAnnotationNode");
  assert.equal(nodes[0].data.text, "第一场：雨夜");
  assert.equal(saved.value.nodeCount, 1);
  assert.ok(saved.value.updatedAt >= created.value.updatedAt);
  assert.deepEqual(Object.keys(JSON.parse(saved.value.historyJson)).sort(), ["future", "imagePool", "past"]);
});

test("without ComfyUI, a skill's reference picture goes to the image host set in 模型与密钥, with the models chosen", async (t) => {
  const ready = (await page.getAttribute("[data-app-state]", "data-app-state")) === "ready";
  if (!imageHost || !ready || !(await headless.has("skill_submit"))) return t.skip("needs the image host, a signed-in session and the skill commands");
  await page.getByTestId("open-settings").click();
  const settings = page.getByTestId("settings-dialog");
  await settings.locator('[data-tab="models"]').waitFor();
  assert.equal(await settings.locator('[data-tab="comfy"]').count(), 0);
  await page.keyboard.press("Escape");
  await setImageHost(page, `${imageHost.url}/upload`);

  await page.locator('[data-panel="skills"]').click();
  const panel = page.getByTestId("skills-panel");
  await panel.locator("select").first().selectOption("storyboard-pack");
  await panel.locator('select[name="skill-image-model"] option[value="demo/image-v1"]').waitFor({ state: "attached" });
  await panel.locator('select[name="skill-image-model"]').selectOption("demo/image-v1");
  await panel.locator('select[name="skill-text-model"]').selectOption("demo/text-v1");
  await panel.locator("textarea").fill("雨夜码头");
  const picture = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
  await panel.locator('input[type="file"]').setInputFiles({ name: "ref.png", mimeType: "image/png", buffer: picture });
  await panel.getByRole("button", { name: "提交" }).click();
  await panel.locator('[data-task="demo-skill-task"]').waitFor();

  // The picture reached the image host, and the relay got its address with the models.
  const address = `${imageHost.url}/images/1`;
  assert.deepEqual(Buffer.from(await (await fetch(address)).arrayBuffer()), picture);
  const line = relay.output.find((each) => each.includes("/api/relay/skill/submit"));
  const sent = JSON.parse(line.replace(/^[^{]*/, ""));
  assert.deepEqual(
    [sent.skill, sent.image_model, sent.llm_model, sent.reference_images, sent.intent],
    ["storyboard-pack", "demo/image-v1", "demo/text-v1", [address], { prompt: "雨夜码头" }],
  );
});

test("eight pages of one browser all answer and hear their events, also while long calls run", async () => {
  // A server that takes connections and never answers: a download from it runs until it is let go.
  const held = new Set();
  const silent = createServer((socket) => held.add(socket));
  await new Promise((resolve) => silent.listen(0, "127.0.0.1", resolve));
  const pages = [page];
  try {
    for (let i = 1; i < 8; i++) {
      const another = await context.newPage();
      await another.goto(headless.page("/index.html"));
      pages.push(another);
    }
    const answered = (target, cmd, args = {}) =>
      target.evaluate(
        ([cmd, args, ms]) =>
          Promise.race([
            window.__TARNIS__.core.invoke(cmd, args).then((value) => ({ value })),
            new Promise((resolve) => setTimeout(() => resolve({ late: true }), ms)),
          ]),
        [cmd, args, STEP_MS],
      );
    for (const each of pages) await each.waitForSelector("[data-app-state]:not([data-app-state=\"loading\"])");

    // A long call on every page: the calls still answer at once, and the events still arrive.
    const address = `http://127.0.0.1:${silent.address().port}/never.png`;
    for (const [i, each] of pages.entries()) {
      void each.evaluate(
        ([url, targetPath]) => window.__TARNIS__.core.invoke("download_asset_to_path", { url, targetPath }).catch(() => undefined),
        [address, join(folders.root, `never-${i}.png`)],
      ).catch(() => undefined); // the page may close first
    }
    await eventually(() => held.size >= 8, STEP_MS, "every page's download waiting on the silent server", consoleLines);
    for (const each of pages) {
      await each.evaluate(() => {
        window.__e2ePings = [];
        return window.__TARNIS__.event.listen("e2e://ping", (event) => window.__e2ePings.push(event.payload));
      });
    }
    const replies = await Promise.all(pages.map((each) => answered(each, "get_brand_id")));
    assert.deepEqual(replies, pages.map(() => ({ value: "tarnis" })));
    await answered(pages[3], "plugin:event|emit", { event: "e2e://ping", payload: { from: 3 } });
    for (const each of pages) {
      await each.waitForFunction(() => window.__e2ePings.length === 1);
      assert.deepEqual(await each.evaluate(() => window.__e2ePings), [{ from: 3 }]);
    }
  } finally {
    for (const socket of held) socket.destroy();
    silent.close();
    for (const each of pages.slice(1)) await each.close();
  }
});

test("bytes travel as bytes: a large typed array reaches the command whole, by the shared worker and by a page's own channel", async () => {
  const lone = await context.newPage();
  await lone.addInitScript(() => delete window.SharedWorker);
  const posted = [];
  await lone.route("**/__tarnis__/invoke/**", (route) => {
    posted.push([decodeURIComponent(new URL(route.request().url()).pathname), route.request().headers()["content-type"]]);
    return route.continue();
  });
  try {
    await lone.goto(headless.page("/index.html"));
    const roundTrip = (target, name) =>
      target.evaluate(
        async ([path]) => {
          const data = new Uint8Array(300_000).map((_, i) => (i * 7) & 0xff);
          await window.__TARNIS__.core.invoke("plugin:fs|write_file", { path, data, options: {} });
          const back = await window.__TARNIS__.fs.readFile(path);
          return back.length === data.length && back.every((byte, i) => byte === data[i]);
        },
        [join(folders.env.HOME, name)],
      );
    assert.equal(await roundTrip(page, "shared.bin"), true);
    assert.equal(await roundTrip(lone, "own.bin"), true);
    assert.deepEqual(posted, [["/__tarnis__/invoke/plugin:fs|write_file", "application/x-tarnis-json-bytes"]]);
  } finally {
    await lone.close();
  }
});

test("a call with no event stream to carry it fails with an error instead of waiting", async () => {
  // A page of a browser without shared workers carries its own calls; here its stream cannot open.
  const lone = await context.newPage();
  await lone.addInitScript(() => delete window.SharedWorker);
  await lone.route("**/__tarnis__/events**", (route) => route.abort());
  try {
    await lone.goto(headless.page("/index.html"));
    const outcome = await lone.evaluate(() =>
      window.__TARNIS__.core.invoke("get_brand_id").then(
        (value) => ({ value }),
        (error) => ({ error: String(error && error.message ? error.message : error) }),
      ),
    );
    assert.match(outcome.error ?? "", /browser mode: no event stream to carry the call/, JSON.stringify(outcome));
  } finally {
    await lone.close();
  }
});
