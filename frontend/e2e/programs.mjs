// The real back end for the end-to-end run: tarnis-headless in browser mode (and the fake relay when the
// build has one), each in fresh folders, driven over standard input and stopped at the end.

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

// Chromium for the runs: headless, quiet, and able to reach nothing but 127.0.0.1 (the bridge, the fakes and
// the pilot).
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
];

/** Headless Chromium on a fresh profile, its page's console lines and page errors collected in `lines`. */
export async function openBrowser(profile, lines) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.TARNIS_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 800 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("console", (message) => lines.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => lines.push(`page error: ${error.message}`));
  return { context, page };
}

/** The main page of a running back end in a fresh browser, with no update dialog in the way of the run. */
export async function openMainPage(headless, profile, lines) {
  const { context, page } = await openBrowser(profile, lines);
  await page.addInitScript(() =>
    localStorage.setItem("tarnis.settings.v1", JSON.stringify({ checkUpdateOnLaunch: false })),
  );
  await page.goto(`${headless.url}/index.html`);
  return { context, page };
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

export function freshFolders() {
  const root = mkdtempSync(join(tmpdir(), "tarnis-e2e-"));
  for (const name of ["home", "data", "config", "runtime", "profile"]) mkdirSync(join(root, name));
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

/** One of the build's fake programs that prints "listening on URL"; null when this build has none. */
export async function startFakeProgram(name, env) {
  const program = join(buildDir, name);
  if (!existsSync(program)) return null;
  const child = spawn(program, [], { env, stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await firstLine(lines, (line) => line.match(/^listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1], 10_000, `${name} address`);
  return { url, stop: () => child.kill("SIGTERM") };
}

export const startFakeRelay = (env) => startFakeProgram("fake-relay", env);

export class Headless {
  static async start(env, extraArgs = []) {
    const child = spawn(join(buildDir, "tarnis-headless"), ["--http-bridge", "0", ...extraArgs], {
      env,
      stdio: ["pipe", "pipe", process.env.TARNIS_E2E_VERBOSE ? "inherit" : "ignore"],
    });
    const lines = readline.createInterface({ input: child.stdout });
    const headless = new Headless(child, lines);
    headless.url = await firstLine(lines, (line) => JSON.parse(line).bridge, 20_000, "bridge address");
    return headless;
  }

  constructor(child, lines) {
    this.child = child;
    this.lines = lines;
    this.pending = [];
    lines.on("line", (line) => {
      const message = JSON.parse(line);
      if ("cmd" in message) this.pending.shift()?.(message);
    });
  }

  /** One invoke over the stdin protocol, as the main window; resolves with {ok, value|error}. */
  invoke(cmd, args = {}) {
    return new Promise((resolve) => {
      this.pending.push(resolve);
      this.child.stdin.write(JSON.stringify({ cmd, args }) + "\n");
    });
  }

  /** Whether the command is one the program has (an unknown command is refused by the permission check). */
  async has(cmd) {
    const reply = await this.invoke(cmd, {});
    return !(reply.ok === false && typeof reply.error === "string" && reply.error.includes("not allowed by ACL"));
  }

  async stop() {
    this.child.stdin.end();
    await new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      const timer = setTimeout(() => this.child.kill("SIGKILL"), 10_000);
      this.child.on("exit", () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
}
