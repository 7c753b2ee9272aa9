// The real window's side of the end-to-end road: a virtual display of our own, the program under it with
// its test switch, and the driver server the pages' agent (agent.js) takes its steps from.

import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { STEP_MS, buildDir, eventually, keepFailure, keepTail } from "../programs.mjs";

export const haveDisplayServer = () => spawnSync("sh", ["-c", "command -v Xvfb && command -v import && command -v xwininfo"]).status === 0;

/** Whether xdotool is there, to press keys and buttons on a virtual display as a user does. */
export const haveXdotool = () => spawnSync("sh", ["-c", "command -v xdotool"]).status === 0;

/** Runs xdotool on `display`; fails with its message. */
export function xdotool(display, ...args) {
  const done = spawnSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 60_000 });
  if (done.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${done.stderr || done.error}`);
}

/** The middle of a box on the screen, as xdotool takes it. */
export const middleOf = (box) => [String(Math.round(box.x + box.width / 2)), String(Math.round(box.y + box.height / 2))];

/**
 * Xvfb on a display number it picks itself (so that runs at once never clash), without auto-repeat: on a busy
 * machine xdotool's release of a typed key can come after the repeat delay, and the server then typed the
 * key again ("inn" for "in").
 */
export async function startDisplay() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-r"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const stderr = keepTail(child.stderr, 20_000);
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`Xvfb gave no display within a minute: ${stderr.text}`));
    }, 60_000);
    child.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (!text.includes("\n")) return;
      clearTimeout(timer);
      resolve(text.trim());
    });
    child.on("exit", () => reject(new Error(`Xvfb ended: ${stderr.text}`)));
  });
  return {
    display: `:${number}`,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.on("exit", resolve);
        child.kill("SIGTERM");
      }),
  };
}

/** The whole screen as a PNG file; fails with ImageMagick's message. */
export function screenshot(display, path) {
  const run = spawnSync("import", ["-display", display, "-window", "root", path], { encoding: "utf8", timeout: 120_000 });
  if (run.status !== 0) throw new Error(`import failed: ${run.stderr || run.error}`);
  return path;
}

/**
 * Keeps the failure of the step `name` of a real-window run (keepFailure: the virtual display's screenshot
 * and `program`'s whole log) and resolves with the failure's message: what was kept, then the log's tail.
 */
export async function keepWindowFailure(name, display, program) {
  const kept = await keepFailure(name, { shot: (path) => screenshot(display.display, path), logs: { "program log": program.log } });
  return `${kept}\n--- program log ---\n${program.log.slice(-30_000)}`;
}

/** Where the top-level window titled `title` lies on the display's screen (x, y), from xwininfo's tree. */
export function windowOrigin(display, title) {
  const run = spawnSync("xwininfo", ["-display", display, "-root", "-tree"], { encoding: "utf8", timeout: 120_000 });
  if (run.status !== 0) throw new Error(`xwininfo failed: ${run.stderr || run.error}`);
  const line = run.stdout.split("\n").find((text) => text.includes(`"${title}":`));
  const at = line?.match(/\s\+(-?\d+)\+(-?\d+)\s*$/);
  if (!at) throw new Error(`no window titled ${title} on ${display}`);
  return { x: Number(at[1]), y: Number(at[2]) };
}

/** Standard deviation (0 to 1) of the pixels of `path`, or of its `width`x`height`+`x`+`y` region. */
export function spread(path, region) {
  const args = [path, ...(region ? ["-crop", region, "+repage"] : []), "-format", "%[fx:standard_deviation]", "info:"];
  const run = spawnSync("convert", args, { encoding: "utf8", timeout: 120_000 });
  if (run.status !== 0) throw new Error(`convert failed: ${run.stderr}`);
  return Number(run.stdout.trim());
}

// WCAG relative luminance of an sRGB colour given as three 0-255 numbers.
function luminance([r, g, b]) {
  const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/**
 * The contrast ratio (1 to 21) between `textColor` (a CSS "rgb(r, g, b)") and the colour that covers most
 * of the `box` of the screenshot `path` (its inside, away from the edges): what a control's text is drawn on.
 */
export function contrastOnScreen(path, box, textColor) {
  const inset = 3;
  const region = `${Math.round(box.width - 2 * inset)}x${Math.round(box.height - 2 * inset)}+${Math.round(box.x + inset)}+${Math.round(box.y + inset)}`;
  const run = spawnSync("convert", [path, "-crop", region, "+repage", "-depth", "8", "-format", "%c", "histogram:info:-"], {
    encoding: "utf8",
    timeout: 120_000,
  });
  if (run.status !== 0) throw new Error(`convert failed: ${run.stderr}`);
  let most = { count: -1, rgb: null };
  for (const line of run.stdout.split("\n")) {
    const match = /^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)/.exec(line);
    if (match && Number(match[1]) > most.count) most = { count: Number(match[1]), rgb: match.slice(2, 5).map(Number) };
  }
  const text = textColor.match(/\d+(\.\d+)?/g)?.slice(0, 3).map(Number);
  if (!most.rgb || !text) throw new Error(`no colours to compare in ${region} of ${path} (text ${textColor})`);
  const [light, dark] = [luminance(most.rgb), luminance(text)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

/**
 * Presses the pointer on the field `selector` of the page `steps` drive until the field has the focus, the
 * window's place on the screen read by `originOf` at each press: on a busy machine a window raised or laid out
 * a moment late can miss the first press, and keys typed then would go elsewhere.
 */
export async function pressUntilFocused(display, steps, selector, originOf = () => ({ x: 0, y: 0 })) {
  await eventually(
    async () => {
      const box = await steps.box(selector);
      const origin = originOf();
      xdotool(display, "mousemove", ...middleOf({ ...box, x: origin.x + box.x, y: origin.y + box.y }), "click", "1");
      await new Promise((resolve) => setTimeout(resolve, 200));
      return steps.focused(selector);
    },
    STEP_MS,
    `${selector} focused`,
  );
}

/**
 * Types `text` into the field `selector` of the window `label` (titled `title`) as real key presses on
 * the virtual display: the window raised, the field clicked, what it held selected, then Tab leaves it.
 * `main` and `steps` are the main page's and that window's steps.
 */
export async function typeInWindow(display, { main, steps, label, title = label }, selector, text) {
  await main.invoke("plugin:window|set_focus", { label });
  // The agent's click brings the field into view; the pointer's click then focuses it.
  await steps.click(selector);
  await pressUntilFocused(display, steps, selector, () => windowOrigin(display, title));
  xdotool(display, "key", "--delay", "50", "ctrl+a");
  xdotool(display, "type", "--delay", "80", text);
  xdotool(display, "key", "Tab");
}

/**
 * The server the agent in each page of the program asks for its next step (long polling, by window label)
 * and reports outcomes to. `steps(label)` gives a page's steps, named as in programs.mjs's playwrightSteps.
 */
export class PageDriver {
  static async start() {
    const driver = new PageDriver();
    driver.server = http.createServer((request, response) => driver.handle(request, response));
    await new Promise((resolve) => driver.server.listen(0, "127.0.0.1", resolve));
    driver.url = `http://127.0.0.1:${driver.server.address().port}`;
    return driver;
  }

  constructor() {
    this.queued = new Map(); // label -> steps waiting for the page
    this.waiting = new Map(); // label -> the page's held request
    this.pending = new Map(); // step id -> its promise's settle functions
    this.seen = new Set();
    this.pageOf = new Map(); // label -> the page that last asked (a window opened again is a new page)
    this.nextId = 1;
  }

  /**
   * The agent script with this driver's address, written where the program can read it; `extraSteps`
   * (name -> a function that stands alone) become steps of its own (the benchmarks' timing steps).
   */
  writeAgent(path, extraSteps = {}) {
    let agent = readFileSync(new URL("./agent.js", import.meta.url), "utf8").replace("__E2E_DRIVER__", this.url);
    const extra = Object.entries(extraSteps).map(([name, step]) => `${JSON.stringify(name)}: ${step.toString()},`);
    if (extra.length > 0) agent = agent.replace("  const steps = {\n", `  const steps = {\n${extra.join("\n")}\n`);
    writeFileSync(path, agent);
    return path;
  }

  handle(request, response) {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const reply = (value) => {
        response.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
        response.end(JSON.stringify(value ?? null));
      };
      let message;
      try {
        message = JSON.parse(body);
      } catch {
        return reply(null);
      }
      if (request.url === "/done") {
        const settle = this.pending.get(message.id);
        this.pending.delete(message.id);
        settle?.(message);
        return reply(null);
      }
      if (request.url !== "/next") return reply(null);
      const label = message.window;
      this.seen.add(label);
      this.pageOf.set(label, message.page);
      const step = this.queued.get(label)?.shift();
      if (step) return reply(step);
      this.waiting.get(label)?.(null);
      const timer = setTimeout(() => release(null), 5_000);
      const release = (value) => {
        clearTimeout(timer);
        if (this.waiting.get(label) === release) this.waiting.delete(label);
        reply(value);
      };
      this.waiting.set(label, release);
    });
  }

  /** Runs one named step in the page of window `label`; fails with the page's error or when no answer comes. */
  run(label, op, args) {
    const id = this.nextId++;
    const options = args.find((arg) => arg && typeof arg === "object" && "timeout" in arg);
    const ms = (options?.timeout ?? STEP_MS) + 30_000;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`the page of window ${label} did not answer step ${op}(${JSON.stringify(args)}) within ${ms} ms`));
      }, ms);
      this.pending.set(id, (outcome) => {
        clearTimeout(timer);
        if (outcome.ok) resolve(outcome.value);
        else reject(new Error(`${op}(${JSON.stringify(args)}) in window ${label}: ${outcome.error}`));
      });
      const step = { id, op, args };
      const held = this.waiting.get(label);
      if (held) held(step);
      else this.queued.set(label, [...(this.queued.get(label) ?? []), step]);
    });
  }

  steps(label) {
    const names = ["fill", "select", "click", "check", "waitFor", "attribute", "value", "focused", "box", "style", "overflow", "loadedImages", "playMedia", "armSeek", "seekLanded", "invoke", "listen", "heard"];
    return Object.fromEntries(names.map((name) => [name, (...args) => this.run(label, name, args)]));
  }

  close() {
    for (const release of this.waiting.values()) release(null);
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }
}

/**
 * The real program (a copy of build/tarnis-vastrel, or the try-out's launcher) on `display`, driven by
 * `driver`, pointed at `relayUrl` when given; its log kept. It runs as a process group of its own, which
 * `kill` ends whole.
 */
export function startWindowProgram(program, { env, display, driver, relayUrl, agentPath, extraSteps }) {
  const args = ["--e2e-driver", driver.writeAgent(agentPath, extraSteps), ...(relayUrl ? ["--relay-url", relayUrl] : [])];
  const child = spawn(program, args, {
    env: { ...env, DISPLAY: display, TARNIS_E2E: "1", TARNIS_WEBVIEW_CONSOLE: "1", NO_COLOR: "1" },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  // The log and the pages' console go to standard output; the rest (GTK, WebKit, sanitizers) to standard error.
  const stdout = keepTail(child.stdout);
  const stderr = keepTail(child.stderr);
  // An exit by a signal reads as the signal's name.
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  return {
    child,
    exited,
    get log() {
      return `${stdout.text}\n--- standard error ---\n${stderr.text}`;
    },
    lines: () => stdout.text.split("\n"),
    kill() {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    },
    // The sanitizer's leak check at exit takes a while on a busy machine.
    async stop(ms = 120_000) {
      const timer = setTimeout(() => child.kill("SIGKILL"), ms);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
}

export const agentPathIn = (root) => join(root, "e2e-agent.js");

/**
 * The build's program (without sidecars, unless `program` names a copy with them) in the real window under
 * a display of its own, driven by a fresh driver with `extraSteps`, pointed at `relayUrl`, in `folders`,
 * without the sanitizer's slow leak check at exit. `failure(step)` keeps a step's failure (keepWindowFailure,
 * a run's `failure`); `stop()` ends it all.
 */
export async function startWindowRun({ folders, relayUrl, extraSteps, program = join(buildDir, "tarnis-vastrel") }) {
  const display = await startDisplay();
  const driver = await PageDriver.start();
  const window = startWindowProgram(program, {
    env: { ...folders.env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") },
    display: display.display,
    driver,
    relayUrl,
    agentPath: agentPathIn(folders.root),
    extraSteps,
  });
  return {
    display,
    driver,
    window,
    main: driver.steps("main"),
    failure: (name) => keepWindowFailure(name, display, window),
    async stop() {
      window.kill();
      await driver.close();
      await display.stop();
    },
  };
}

/** What a real-window run with the fake relay lacks here, as a reason to skip; null when nothing. */
export function windowRunMissing() {
  const missing = ["tarnis-vastrel", "fake-relay"].filter((name) => !existsSync(join(buildDir, name)));
  if (missing.length > 0) return `needs ${missing.join(", ")} in the build`;
  if (!haveDisplayServer()) return "needs Xvfb, ImageMagick's import and xwininfo";
  return null;
}
