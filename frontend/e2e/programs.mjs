// The real back end for the end-to-end run: tarnis-headless in browser mode (and the fake relay when the
// build has one), each in fresh folders, driven over standard input and stopped at the end.

import { spawn } from "node:child_process";
import { copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import readline from "node:readline";
import { afterEach } from "node:test";
import { chromium } from "playwright-core";

/** How long a page step may take before the run calls it a hang, unless the step says otherwise. */
export const STEP_MS = 60_000;
/** How long an invoke over tarnis-headless's standard input may take: storing a large project on two busy cores. */
const REPLY_MS = 300_000;

// Chromium for the runs: headless, quiet, able to reach nothing but this machine (the bridge under its own
// name below "localhost", which Chromium resolves itself; the fakes and the pilot on 127.0.0.1), and with
// WebGL2 on the SwiftShader software renderer for the desks' 3D views.
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--use-angle=swiftshader",
  "--enable-unsafe-swiftshader",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1 , EXCLUDE localhost , EXCLUDE *.localhost",
];

/**
 * Headless Chromium on a fresh profile, its page's console lines and page errors collected in `lines`;
 * `extraArgs` go after the usual switches.
 */
export async function openBrowser(profile, lines, extraArgs = []) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TARNIS_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
    viewport: { width: 1280, height: 800 },
  });
  // A step's limit only bounds a hang: generous for a sanitized build on two busy cores.
  context.setDefaultTimeout(STEP_MS);
  // TARNIS_E2E_TRACE=1 keeps a Playwright trace of the file's run (every action with the page's DOM
  // before and after it, its console and its requests) in e2e-output, for a failure seen only under load.
  if (process.env.TARNIS_E2E_TRACE) await context.tracing.start({ snapshots: true });
  const page = context.pages()[0] ?? (await context.newPage());
  watchPage(page, lines);
  return { context, page };
}

/** Collects the page's console lines and page errors in `lines`, each after `label` when one is given. */
export function watchPage(page, lines, label = "") {
  const prefix = label ? `${label} ` : "";
  page.on("console", (message) => lines.push(`${prefix}${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => lines.push(`${prefix}page error: ${error.message}`));
}

/**
 * Keeps every call the page makes to the back end, with its outcome, in window.__e2eCalls ({text, at, reply}
 * or {text, at, error}, with `answeredAt`; times from the page's clock): the page's calls travel through
 * the browser's shared worker, out of sight of the page's own request events.
 */
export function recordCalls(page) {
  return page.addInitScript(() => {
    window.__e2eCalls = [];
    let held;
    Object.defineProperty(window, "webkit", {
      configurable: true,
      get: () => held,
      set: (value) => {
        const channel = value?.messageHandlers?.tarnis;
        if (channel && !channel.recorded) {
          const post = channel.postMessage;
          channel.recorded = true;
          channel.postMessage = (message) => {
            // A call whose argument travels as a body of its own is kept by its command's name.
            const text = typeof message === "string" ? message : JSON.stringify({ cmd: message.cmd, body: message.type });
            const call = { text, at: performance.now() };
            window.__e2eCalls.push(call);
            return post(message).then(
              (reply) => ((call.answeredAt = performance.now()), (call.reply = reply), reply),
              (error) => {
                call.answeredAt = performance.now();
                call.error = String(error?.message ?? error);
                throw error;
              },
            );
          };
        }
        held = value;
      },
    });
  });
}

/**
 * Run in a page before its own scripts (openPage's `beforeLoad`): keeps every toast the page shows, as
 * {kind, text}, in window.__e2eToasts. A toast goes after seconds; what it said stays here to be read.
 */
export function keepToasts() {
  window.__e2eToasts = [];
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node instanceof HTMLElement && node.dataset.toast) window.__e2eToasts.push({ kind: node.dataset.toast, text: node.textContent });
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

/** The toasts `keepToasts` kept so far. */
export const keptToasts = (page) => page.evaluate(() => window.__e2eToasts ?? []);

/** The calls `recordCalls` kept so far. */
export const recordedCalls = (page) => page.evaluate(() => window.__e2eCalls ?? []);

/**
 * The main page of a running back end in a fresh browser, with no update dialog in the way of the run;
 * `prepare(page)` runs before the page loads, `extraArgs` are further browser switches.
 */
export async function openMainPage(
  headless,
  profile,
  lines,
  { prepare = async () => undefined, extraArgs = [] } = {},
) {
  const { context, page } = await openBrowser(profile, lines, extraArgs);
  await page.addInitScript(() =>
    localStorage.setItem("tarnis.settings.v1", JSON.stringify({ checkUpdateOnLaunch: false })),
  );
  await prepare(page);
  await page.goto(headless.page("/index.html"));
  return { context, page };
}

/** A desk window's size when the program opens one. */
export const DESK_SIZE = { width: 1400, height: 900 };

/**
 * One of the bridge's pages in a tab of its own (at `size` when given), its console lines and page errors
 * collected in `lines` after `label`; `beforeLoad` runs in the page before its own scripts.
 */
export async function openPage(context, headless, path, lines, { label = "", size, beforeLoad } = {}) {
  const page = await context.newPage();
  watchPage(page, lines, label);
  if (beforeLoad) await page.addInitScript(beforeLoad);
  if (size) await page.setViewportSize(size);
  await page.goto(headless.page(path));
  return page;
}

/**
 * Opens `path` as the page of a desk window `label` that the main page creates, as the program does: the
 * page at that path then runs as that window.
 */
export async function openDeskWindow(main, headless, path, lines, { label, title = label, size = DESK_SIZE, beforeLoad } = {}) {
  await main.evaluate(
    ([label, path, title, size]) => new window.__TARNIS__.webviewWindow.WebviewWindow(label, { url: path, title, ...size }),
    [label, path, title, size],
  );
  await eventually(async () => (await headless.invoke("plugin:window|get_all_windows")).value?.includes(label), STEP_MS, `the ${label} window`, lines);
  return openPage(main.context(), headless, path, lines, { label, size, beforeLoad });
}

/** An empty project in the store (`rootPath`: a folder of its own under it), saved as the front end saves one. */
export async function seedProject(headless, id, name, rootPath = null) {
  const now = Date.now();
  const record = { id, name, createdAt: now, updatedAt: now, nodeCount: 0, rootPath, category: null };
  const empty = { scriptProjectName: null, scriptProjectDir: null, comicProjectName: null, comicProjectDir: null };
  const graph = { nodesJson: "[]", edgesJson: "[]", viewportJson: JSON.stringify({ x: 0, y: 0, zoom: 1 }) };
  const saved = await headless.invoke("upsert_project_record", {
    record: { ...record, ...empty, ...graph, historyJson: JSON.stringify({ past: [], future: [], imagePool: [] }) },
  });
  // The stdin protocol answers {ok, …}; a page's invoke throws on a failure and resolves with the value.
  if (saved?.ok === false) throw new Error(`project ${id} not saved: ${JSON.stringify(saved)}`);
}

/** An empty project in the store, made the one the desks save into (through tarnis-headless or a page). */
export async function seedDeskProject(headless, id, name) {
  await seedProject(headless, id, name);
  await headless.invoke("set_director_project_id", { projectId: id });
}

/**
 * Polls `probe` every 50 ms until it returns something truthy, which it resolves with; after `ms` it fails
 * naming `what`, followed by the page's lines when given.
 */
export async function eventually(probe, ms, what, lines = []) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error([`not within ${ms} ms: ${what}`, ...lines].join("\n"));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** A port of 1024 or more that nobody listens on right now. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "0.0.0.0", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const buildDir = process.env.TARNIS_BUILD_DIR ?? new URL("../../build/", import.meta.url).pathname;

/** Fresh folders for one run; they go when the test file's process ends well, and stay for a look otherwise. */
export function freshFolders() {
  const root = mkdtempSync(join(tmpdir(), "tarnis-e2e-"));
  for (const name of ["home", "data", "config", "runtime", "profile"]) mkdirSync(join(root, name));
  process.on("exit", (code) => {
    if (code === 0 && !process.exitCode) rmSync(root, { recursive: true, force: true });
  });
  return {
    root,
    profile: join(root, "profile"),
    env: {
      ...process.env,
      HOME: join(root, "home"),
      XDG_DATA_HOME: join(root, "data"),
      XDG_CONFIG_HOME: join(root, "config"),
      XDG_RUNTIME_DIR: join(root, "runtime"),
    },
  };
}

// Resolves with the first line that `match` accepts, or rejects after `ms`.
function firstLine(lines, match, ms, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms);
    const onLine = (line) => {
      const found = match(line);
      if (found === undefined) return;
      clearTimeout(timer);
      lines.off("line", onLine);
      resolve(found);
    };
    lines.on("line", onLine);
  });
}

/**
 * One of the build's fake programs that prints "listening on URL", started with `args`; null when this
 * build has none. `output` collects the lines it prints afterwards (the fake relay's accepted calls with
 * their payloads).
 */
export async function startFakeProgram(name, env, args = []) {
  const program = join(buildDir, name);
  if (!existsSync(program)) return null;
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await firstLine(lines, (line) => line.match(/^listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1], 60_000, `${name} address`);
  const output = [];
  lines.on("line", (line) => output.push(line));
  return { url, output, stop: () => child.kill("SIGTERM") };
}

export const startFakeRelay = (env, args = []) => startFakeProgram("fake-relay", env, args);

/** The relay's image route, whose replies the tests step and break. */
export const IMAGE_ROUTE = "/api/relay/generate/image";

/**
 * One of the fake relay's control routes (README: hold, release, held, fail, mend) for `params.path`,
 * with the rest of `params` in the query; resolves with its answer ({"held": N} or {"failing": how}).
 */
export async function relayControl(relay, action, params) {
  // The fake reads the path as sent, not percent-decoded.
  const query = Object.entries(params)
    .filter(([, value]) => value !== undefined)
    .map(([name, value]) => `${name}=${value}`)
    .join("&");
  const reply = await fetch(`${relay.url}/fake-control/${action}?${query}`, { method: action === "held" ? "GET" : "POST" });
  if (reply.status !== 200) throw new Error(`fake-control ${action}?${query} answered ${reply.status}: ${await reply.text()}`);
  return reply.json();
}

/** The fake relay (null when the build has none), started with `relayArgs`, and tarnis-headless pointed at it. */
export async function startRelayAndHeadless(env, relayArgs = []) {
  const relay = await startFakeRelay(env, relayArgs);
  const headless = await Headless.start(env, relay ? ["--relay-url", relay.url] : []);
  return { relay, headless };
}

/** Where the runs leave their screenshots. */
export const outputDir = new URL("../e2e-output/", import.meta.url).pathname;

// A case's name as part of a file name: its letters and digits, in any script, the rest one dash.
const fileWords = (name) => name.replace(/[^\p{L}\p{N}]+/gu, "-").replace(/^-|-$/g, "").slice(0, 80);

/**
 * Keeps what shows why the case `name` of this test file failed, in e2e-output under the file's name and
 * the case's: the picture `shot(path)` takes (a page's screenshot, or the virtual display's) and the texts
 * of `logs` (title: text, such as the program's log and the pages' console) in one log file. Resolves with
 * a line naming what it kept, for the failure's message.
 */
export async function keepFailure(name, { shot, logs = {} } = {}) {
  mkdirSync(outputDir, { recursive: true });
  const base = join(outputDir, `${basename(process.argv[1] ?? "run", ".mjs").replace(/\.test$/, "")}--${fileWords(name)}`);
  const kept = [];
  if (shot) {
    await Promise.resolve()
      .then(() => shot(`${base}.png`))
      .then(
        () => kept.push(`${base}.png`),
        (error) => kept.push(`no screenshot (${error.message.split("\n")[0]})`),
      );
  }
  const texts = Object.entries(logs).filter(([, text]) => text);
  if (texts.length > 0) {
    writeFileSync(`${base}.log`, texts.map(([title, text]) => `--- ${title} ---\n${text}\n`).join(""));
    kept.push(`${base}.log`);
  }
  return `kept for "${name}": ${kept.join(", ") || "nothing"}`;
}

/**
 * After each test of this file that fails, keeps its failure (keepFailure) with what `what()` gives at
 * that moment, and names the files in the run's report.
 */
export function keepFailures(what) {
  afterEach(async (t) => {
    if (t.passed) return;
    t.diagnostic(await keepFailure(t.name, what()));
  });
}

/**
 * After each test of this file that fails, once its failure is kept (keepFailures comes first), closes what
 * it may have left open on the page `page()` gives: its dialogs (by Escape, as a user would), the asset
 * library and the pose studio. One failure then does not take the next test with it.
 */
export function closeLeftOpen(page) {
  afterEach(async (t) => {
    const shown = page();
    if (t.passed || !shown || shown.isClosed()) return;
    const dialogs = shown.getByRole("dialog");
    for (let open = await dialogs.count(), tries = 0; open > 0 && tries < 3; tries++, open = await dialogs.count()) {
      await shown.keyboard.press("Escape");
      await eventually(async () => (await dialogs.count()) < open, 5000, "a dialog closed by Escape").catch(() => undefined);
    }
    const library = shown.getByTestId("asset-library");
    if (await library.count()) await library.getByRole("button", { name: "close" }).click();
    // The pose studio over the canvas, by its own way out (its frame may not answer).
    const studio = shown.getByTestId("pose-studio-overlay");
    if (await studio.count()) await studio.getByRole("button", { name: "关闭姿势台" }).click();
  });
}

/** What keepFailure keeps of a run in the browser: `page`'s screenshot, the back end's log, the fake relay's calls and the pages' console. */
export const browserFailure = ({ page, headless, relay, lines = [] }) => ({
  shot: page && !page.isClosed() ? (path) => page.screenshot({ path }) : undefined,
  logs: { "back end (standard error)": headless?.stderr, "fake relay": relay?.output?.join("\n"), pages: lines.join("\n") },
});

/**
 * Ends a test file's run: a screenshot of `shot` ([page, file name]) when that page exists, then the browser
 * (or browser context), then each of `programs` in order; the pages' `lines` are printed with TARNIS_E2E_VERBOSE.
 */
export async function endRun({ shot: [shotPage, name] = [], browser, programs = [], lines = [] }) {
  mkdirSync(outputDir, { recursive: true });
  if (shotPage) await shotPage.screenshot({ path: join(outputDir, name) }).catch(() => undefined);
  if (process.env.TARNIS_E2E_TRACE && browser?.tracing) {
    const trace = join(outputDir, `trace-${basename(process.argv[1] ?? "run", ".mjs")}-${Date.now()}.zip`);
    await browser.tracing.stop({ path: trace }).catch(() => undefined);
  }
  await browser?.close();
  for (const program of programs) await program?.stop();
  if (process.env.TARNIS_E2E_VERBOSE) console.log(lines.join("\n"));
}

/** The last `limit` characters a child wrote on `stream` (copied to ours when TARNIS_E2E_VERBOSE is set). */
export function keepTail(stream, limit = 200_000) {
  const kept = { text: "" };
  stream.setEncoding("utf8");
  stream.on("data", (chunk) => {
    if (process.env.TARNIS_E2E_VERBOSE) process.stderr.write(chunk);
    kept.text = (kept.text + chunk).slice(-limit);
  });
  return kept;
}

export class Headless {
  /** `program`: another copy of tarnis-headless (one with the fake sidecars beside it). */
  static async start(env, extraArgs = [], program = join(buildDir, "tarnis-headless")) {
    // TARNIS_E2E_FRONT_END serves a front end built since the program was (`npm run build`'s dist).
    const frontEnd = process.env.TARNIS_E2E_FRONT_END ? ["--front-end", process.env.TARNIS_E2E_FRONT_END] : [];
    const child = spawn(program, ["--http-bridge", "0", ...frontEnd, ...extraArgs], { env, stdio: ["pipe", "pipe", "pipe"] });
    const stderr = keepTail(child.stderr);
    const lines = readline.createInterface({ input: child.stdout });
    const headless = new Headless(child, lines);
    headless.stderrTail = stderr;
    // The announced address carries the bridge's key once; a page load with it gets the key's cookie.
    const announced = new URL(await firstLine(lines, (line) => JSON.parse(line).bridge, 60_000, "bridge address"));
    headless.url = announced.origin;
    headless.key = announced.searchParams.get("tarnis-key");
    return headless;
  }

  /**
   * A request to the bridge from a plain client, not the browser: to 127.0.0.1 with the bridge's host name
   * in Host, as this process does not resolve names below "localhost" the way browsers do. Resolves with
   * {status, body}.
   */
  request(path, { method = "GET", headers = {}, body } = {}) {
    const url = new URL(path, this.url);
    const options = { host: "127.0.0.1", port: url.port, path: url.pathname + url.search, method, headers: { Host: url.host, ...headers } };
    return new Promise((resolve, reject) => {
      const sent = httpRequest(options, (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () => resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString() }));
      });
      sent.setTimeout(STEP_MS, () => sent.destroy(new Error(`${method} ${path}: the bridge said nothing for ${STEP_MS} ms`)));
      sent.on("error", reject);
      sent.end(body);
    });
  }

  /** The address of one of the bridge's pages with the key, which its load swaps for the key's cookie. */
  page(path) {
    const url = new URL(path, this.url);
    url.searchParams.set("tarnis-key", this.key);
    return url.href;
  }

  constructor(child, lines) {
    this.child = child;
    this.lines = lines;
    // The invokes sent, oldest first, each with what settles it: replies come in the order of the calls.
    this.pending = [];
    lines.on("line", (line) => {
      const message = JSON.parse(line);
      if ("cmd" in message) this.pending.shift()?.resolve(message);
    });
    child.on("exit", (code, signal) => {
      for (const call of this.pending.splice(0)) call.reject(new Error(`tarnis-headless ended (${code ?? signal}) before it answered ${call.cmd}`));
    });
  }

  /**
   * One invoke over the stdin protocol, as the main window; resolves with {ok, value|error}, or fails when
   * no reply came within `ms` (a bound on a hang) or the program ended.
   */
  invoke(cmd, args = {}, ms = REPLY_MS) {
    if (this.child.exitCode !== null || this.child.signalCode) return Promise.reject(new Error(`tarnis-headless has ended: no ${cmd}`));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no reply to ${cmd} within ${ms} ms`)), ms);
      const settled = (settle) => (value) => (clearTimeout(timer), settle(value));
      // A call given up keeps its place, so that its late reply is not taken for the next call's.
      this.pending.push({ cmd, resolve: settled(resolve), reject: settled(reject) });
      this.child.stdin.write(JSON.stringify({ cmd, args }) + "\n");
    });
  }

  /** Whether the command is one the program has (an unknown command is refused by the permission check). */
  async has(cmd) {
    const reply = await this.invoke(cmd, {});
    return !(reply.ok === false && typeof reply.error === "string" && reply.error.includes("not allowed by ACL"));
  }

  /** What the back end wrote on standard error (its log), the latest part. */
  get stderr() {
    return this.stderrTail.text;
  }

  async stop() {
    this.child.stdin.end();
    await new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      // The sanitizer's leak check at exit takes a while on a busy machine.
      const timer = setTimeout(() => this.child.kill("SIGKILL"), 120_000);
      this.child.on("exit", () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
}

// The page steps both runs share. A page's steps are an object of named steps (`fill`, `click`, `waitFor`,
// ...): over Playwright here, and over the real window's driver (road/agent.js), which does the same on
// the DOM, so one scenario runs in both. `text` picks the elements whose text holds it (equals it, trimmed,
// with `exact`).
export function playwrightSteps(page) {
  const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const pick = (selector, { text, exact } = {}) => {
    const found = page.locator(selector);
    if (text === undefined) return found.first();
    return found.filter({ hasText: exact ? new RegExp(`^\\s*${escaped(text)}\\s*$`) : text }).first();
  };
  return {
    fill: (selector, value, options) => pick(selector, options).fill(value),
    select: (selector, value) => pick(selector).selectOption(value),
    click: (selector, options) => pick(selector, options).click(),
    check: (selector, options) => pick(selector, options).check(),
    waitFor: (selector, options = {}) =>
      pick(selector, options).waitFor({ state: options.state ?? "attached", timeout: options.timeout ?? STEP_MS }),
    attribute: (selector, name, options) => pick(selector, options).getAttribute(name),
    value: (selector, options) => pick(selector, options).inputValue(),
    focused: (selector) => pick(selector).evaluate((element) => element === document.activeElement),
    box: (selector) => pick(selector).boundingBox(),
    style: (selector, property) => pick(selector).evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property),
    overflow: (selector) =>
      pick(selector).evaluate((element) => ({
        across: element.scrollWidth > element.clientWidth + 1,
        down: element.scrollHeight > element.clientHeight + 1,
      })),
    loadedImages: (selector) =>
      page.$$eval(selector, (images) => images.filter((image) => image.complete && image.naturalWidth > 0).length),
    invoke: (cmd, args) => page.evaluate(([cmd, args]) => window.__TARNIS__.core.invoke(cmd, args), [cmd, args]),
    listen: (event) =>
      page.evaluate(async (event) => {
        window.__e2eHeard ??= {};
        window.__e2eHeard[event] ??= [];
        await window.__TARNIS__.event.listen(event, (message) => window.__e2eHeard[event].push(message.payload));
      }, event),
    heard: (event) => page.evaluate((event) => window.__e2eHeard?.[event] ?? [], event),
    settledView: () => settledView(page),
  };
}

/**
 * Types `text` into the field `selector` of `page` key by key, as a user does (clicked, what it held
 * selected), then leaves it with Tab.
 */
export async function typeKeys(page, selector, text) {
  const field = page.locator(selector).first();
  await field.click();
  await field.press("Control+a");
  await field.pressSequentially(text, { delay: 30 });
  await field.press("Tab");
}

/**
 * The short texts under `root` (a locator) that the layout breaks over more than one line: a label, a
 * button's or a status's words of at most ten characters without a space, which must stay whole.
 */
export function brokenWords(root) {
  return root.evaluate((root) => {
    const broken = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      const words = text.textContent.trim();
      if (!words || words.length > 10 || /\s/.test(words)) continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      const lines = new Set([...range.getClientRects()].filter((rect) => rect.width > 0).map((rect) => Math.round(rect.top)));
      if (lines.size > 1) broken.push(words);
    }
    return broken;
  });
}

/** Signs in as the fake relay's demo user, from the login view to ready. */
export async function signIn(steps) {
  await steps.waitFor('[data-app-state="login"]', { timeout: STEP_MS });
  await steps.fill('input[name="username"]', "demo");
  await steps.fill('input[name="password"]', "demo");
  await steps.click("button", { text: "登录", exact: true });
  await steps.waitFor('[data-app-state="ready"]', { timeout: STEP_MS });
}

/** Signs in unless the page already is (an earlier test of the same file signed it in). */
export async function ensureSignedIn(steps) {
  await steps.waitFor('[data-app-state="login"], [data-app-state="ready"]', { timeout: STEP_MS });
  if ((await steps.attribute("[data-app-state]", "data-app-state")) === "login") await signIn(steps);
}

/** Sets the image host's address in 设置 → 模型与密钥 and closes the settings again. */
export async function setImageHost(page, address) {
  await page.getByTestId("open-settings").click();
  const dialog = page.getByTestId("settings-dialog");
  await dialog.locator('[data-tab="models"]').click();
  const field = dialog.locator('input[name="image-host-url"]');
  await field.fill(address);
  await field.press("Enter");
  await dialog.getByRole("status").getByText("已保存", { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
}

/** Creates a project by the project list and returns its id. */
export async function createProject(steps, name) {
  await steps.click("button", { text: "新建项目", exact: true });
  await steps.fill('input[name="project-name"]', name);
  await steps.click("button", { text: "创建", exact: true });
  await steps.waitFor("[data-project-id]", { text: name });
  return steps.attribute("[data-project-id]", "data-project-id", { text: name });
}

/**
 * Adds a node of `type` to the open project's canvas, and waits for the view to settle: a node placed
 * beyond a full screen is brought into view by a glide.
 */
export async function addNode(steps, type) {
  await steps.select('select[aria-label="node type"]', type);
  await steps.click("button", { text: "添加节点", exact: true });
  await steps.waitFor(`[data-node-type="${type}"]`);
  // The real window's driver has no view to read; it waits on the page's own state instead.
  if (steps.settledView) await steps.settledView();
}

/**
 * Waits until the canvas's view stands still: every node drawn (React Flow hides a node until it has
 * measured it), and the pan and zoom and the nodes' boxes the same over a few frames. A click that moves
 * the view (fit view, a pan, a glide to a new node) is drawn a frame or more later, and on a busy machine
 * boxes read before that are where the nodes were.
 */
export async function settledView(page) {
  const snapshot = () =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          let frames = 0;
          const read = () => {
            if (++frames < 3) return requestAnimationFrame(read);
            const viewport = document.querySelector(".react-flow__viewport");
            const nodes = [...document.querySelectorAll(".react-flow__node")];
            if (!viewport || nodes.some((node) => getComputedStyle(node).visibility === "hidden")) return resolve(null);
            const boxes = nodes.map((node) => {
              const box = node.getBoundingClientRect();
              return [box.x, box.y, box.width, box.height].join(",");
            });
            resolve(`${viewport.style.transform}|${boxes.join(";")}`);
          };
          requestAnimationFrame(read);
        }),
    );
  let last = await snapshot();
  await eventually(
    async () => {
      const now = await snapshot();
      const still = now !== null && now === last;
      last = now;
      return still;
    },
    STEP_MS,
    "the canvas's view settled",
  );
}

/** Fits the whole canvas into view by its control, once every node is drawn, and waits for the view to settle. */
export async function fitView(page) {
  await settledView(page);
  await page.locator(".react-flow__controls-fitview").click();
  await settledView(page);
}

/**
 * Clicks `target`, a control on the canvas, once it lies wholly in the part of the canvas on screen: first
 * the canvas is panned as a user would, by dragging an empty spot of it. A control off that part would be
 * clicked only after the browser scrolled the canvas's frame to it, which the canvas scrolls straight back:
 * on a busy machine the press and the release then fall on either side of that, and the click is lost.
 */
export async function clickOnCanvas(page, target) {
  const frame = page.getByTestId("rf__wrapper");
  const margin = 16;
  for (let pan = 0; ; pan++) {
    // A scroll of the frame left by an earlier step is undone by the canvas as its scroll event comes.
    await eventually(() => frame.evaluate((element) => element.scrollLeft === 0 && element.scrollTop === 0), STEP_MS, "the canvas's frame scrolled back");
    await settledView(page);
    const box = await target.boundingBox();
    const shown = await frame.evaluate((element) => {
      const rect = element.getBoundingClientRect();
      return { left: Math.max(rect.left, 0), top: Math.max(rect.top, 0), right: Math.min(rect.right, innerWidth), bottom: Math.min(rect.bottom, innerHeight) };
    });
    const into = (start, size, low, high) => (start < low + margin ? low + margin - start : start + size > high - margin ? high - margin - start - size : 0);
    const dx = into(box.x, box.width, shown.left, shown.right);
    const dy = into(box.y, box.height, shown.top, shown.bottom);
    if (dx === 0 && dy === 0) return target.click();
    if (pan === 8) throw new Error(`the control at ${JSON.stringify(box)} could not be brought into the canvas on screen`);
    // An empty spot of the canvas from which as much of the move as fits stays on the canvas.
    const spot = await page.evaluate(
      ([shown, dx, dy]) => {
        let best = null;
        for (let y = shown.top + 8; y < shown.bottom - 8; y += 16) {
          for (let x = shown.left + 8; x < shown.right - 8; x += 16) {
            if (!document.elementFromPoint(x, y)?.classList.contains("react-flow__pane")) continue;
            const mx = Math.max(shown.left + 4, Math.min(shown.right - 4, x + dx)) - x;
            const my = Math.max(shown.top + 4, Math.min(shown.bottom - 4, y + dy)) - y;
            if (!best || Math.abs(mx) + Math.abs(my) > Math.abs(best.mx) + Math.abs(best.my)) best = { x, y, mx, my };
          }
        }
        return best;
      },
      [shown, dx, dy],
    );
    if (!spot) throw new Error("no empty spot of the canvas to drag it by");
    await page.mouse.move(spot.x, spot.y);
    await page.mouse.down();
    await page.mouse.move(spot.x + spot.mx, spot.y + spot.my, { steps: 8 });
    await page.mouse.up();
  }
}

/** Wires the source handle of node `from` to the target handle of node `to` (locators), the whole canvas in view. */
export async function connectNodes(page, from, to) {
  await fitView(page);
  await from.locator(".react-flow__handle-right").dragTo(to.locator(".react-flow__handle-left"));
}

/** A short WebM recorded in `page` from a canvas, as base64: a video Chromium can play. */
export function recordedVideo(page) {
  return page.evaluate(async () => {
    const canvas = Object.assign(document.createElement("canvas"), { width: 160, height: 90 });
    const draw = canvas.getContext("2d");
    const recorder = new MediaRecorder(canvas.captureStream(25), { mimeType: "video/webm" });
    const chunks = [];
    recorder.ondataavailable = (event) => chunks.push(event.data);
    recorder.start(100);
    for (let i = 0; i < 15; i++) {
      draw.fillStyle = `rgb(${i * 16}, 90, 200)`;
      draw.fillRect(0, 0, 160, 90);
      await new Promise((resolve) => setTimeout(resolve, 40));
    }
    recorder.stop();
    await new Promise((resolve) => (recorder.onstop = resolve));
    const bytes = new Uint8Array(await new Blob(chunks).arrayBuffer());
    let binary = "";
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary);
  });
}

/** The project record once `accept` takes it (the debounced save has landed), read by the page. */
export async function savedProject(steps, projectId, accept, what = "the project's save") {
  let last;
  try {
    return await eventually(async () => {
      last = await steps.invoke("get_project_record", { projectId });
      return accept(last) && last;
    }, STEP_MS, what);
  } catch (error) {
    throw new Error(`${error.message}; last read: ${JSON.stringify(last)?.slice(0, 400)}`);
  }
}

/**
 * A program of the build in a folder of its own under `root`, with the fake sidecars beside it under the
 * product's names (the program takes them from its own folder). Hard links where the file system allows,
 * so the run writes nothing into the build folder and copies no large files.
 */
export function programWithSidecars(root, name) {
  const dir = join(root, "program");
  mkdirSync(dir, { recursive: true });
  const place = (from, to) => {
    try {
      linkSync(from, join(dir, to));
    } catch {
      copyFileSync(from, join(dir, to));
    }
  };
  place(join(buildDir, name), name);
  for (const sidecar of ["director-sidecar", "voice-sidecar"]) place(join(buildDir, "fake-sidecar"), sidecar);
  return join(dir, name);
}

/**
 * Ports of this run's own for the two sidecars, told to the program in its environment (tarnis-headless
 * takes them always, tarnis-vastrel with TARNIS_E2E=1): a run never needs the product's ports free, which
 * another copy of the program on this machine may hold.
 */
export async function sidecarPorts() {
  const director = await freePort();
  let voice = await freePort();
  while (voice === director) voice = await freePort();
  return {
    director,
    voice,
    env: { TARNIS_E2E_DIRECTOR_PORT: String(director), TARNIS_E2E_VOICE_PORT: String(voice) },
    owners: { [director]: "the AI director desk's sidecar", [voice]: "the voice studio's sidecar" },
  };
}

function portFree(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

/** Which of `ports` (port: owner) someone listens on, each as a line naming its owner. */
export async function portsTaken(ports) {
  const taken = [];
  for (const [port, owner] of Object.entries(ports)) {
    if (!(await portFree(Number(port)))) taken.push(`port ${port} (${owner}) is taken by another program`);
  }
  return taken;
}

/** The process groups the fake sidecars recorded (FAKE_SIDECAR_RECORD) that still have a live process. */
export function liveSidecarGroups(recordPath) {
  if (!existsSync(recordPath)) return [];
  const groups = new Set(readFileSync(recordPath, "utf8").trim().split("\n").filter(Boolean).map((line) => JSON.parse(line).pgid));
  const live = new Set();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;
    }
    // After the name in parentheses: state, parent, process group. A zombie is gone but not yet reaped.
    const [state, , group] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (state !== "Z" && groups.has(Number(group))) live.add(Number(group));
  }
  return [...live];
}
