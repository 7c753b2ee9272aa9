// What was typed is what is sent, in the real window: a long Chinese and Latin prompt typed into an image
// node at full speed, as real key presses on the virtual display, and 生成 clicked at once, goes to the
// relay whole, in exactly one request, try after try, with every core the test may use kept busy, and with
// the page's process stopped for seconds before the click (or halfway through the typing). The web view
// hands the page the keys one by one and the click beside them, so the click arrives while many keys are
// still on their way; the busier the machine, the more of them. A click with no key before it is not held,
// keys typed right after a click reach the field it chose however late the page takes them, and a framed
// page of another origin cannot hold a click by reporting keys and swallowing the marker.

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import http from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { STEP_MS, addNode, createProject, eventually, freshFolders, signIn, startFakeRelay } from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { haveXdotool, middleOf, pressUntilFocused, startWindowRun, windowRunMissing, xdotool as runXdotool } from "./road/window.mjs";

const PROMPT =
  "一只红色的猫睡在夜晚潮湿的铁皮屋顶上，霓虹灯下细雨纷飞，a red cat asleep on a wet tin roof at night, neon rain, " +
  "广角镜头，电影感光影，cinematic light, 35mm lens, shallow depth of field, 远处的高楼灯火通明，雨滴在屋顶上溅起水花，" +
  "猫的毛发被打湿，soft reflections on the metal, 冷暖对比的色调，画面安静而孤独，8k detail, calm, wet";
const TRIES = 10;

/**
 * Gives each character of `text` that the keyboard lacks a key of its own on `display`. Without it xdotool
 * lends one spare key to each such character in turn, and a program that reads its keys late (a busy one)
 * finds the key lent on already and gets another character, or none. The characters go on the keys the
 * keyboard's own description names by number (<I147> …), as a layer over the display's usual map.
 */
function keysFor(display, text) {
  const spare = [...readFileSync("/usr/share/X11/xkb/keycodes/evdev", "utf8").matchAll(/<(I\d+)>\s*=\s*(\d+);/g)]
    .filter((match) => Number(match[2]) <= 255)
    .map((match) => match[1]);
  const wanted = [...new Set([...text].filter((c) => c.codePointAt(0) > 0x7e))];
  assert.ok(wanted.length <= spare.length, `${wanted.length} characters, ${spare.length} spare keys`);
  const root = mkdtempSync(join(tmpdir(), "keys-"));
  mkdirSync(join(root, "symbols"));
  const keys = wanted.map((c, i) => `  key <${spare[i]}> { [ U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")} ] };`);
  writeFileSync(join(root, "symbols", "prompt"), `xkb_symbols "prompt" {\n${keys.join("\n")}\n};\n`);
  const env = { ...process.env, DISPLAY: display };
  const run = (program, args, input) => {
    const done = spawnSync(program, args, { env, input, encoding: "utf8", timeout: 60_000 });
    if (done.status !== 0) throw new Error(`${program} ${args.join(" ")}: ${done.stderr || done.error}`);
    return done.stdout;
  };
  const keymap = run("setxkbmap", ["-print"]).replace(/(xkb_symbols[^"]*"[^"]*)"/, '$1+prompt"');
  writeFileSync(join(root, "keymap.xkb"), keymap);
  const last = keys.at(-1).match(/U[0-9A-F]+/)[0];
  try {
    // The display takes a new map for the keyboard that typed last: xdotool's, once it has pressed a key.
    for (let attempt = 0; attempt < 5; attempt++) {
      run("xdotool", ["key", "shift"]);
      run("xkbcomp", ["-w", "0", `-I${root}`, join(root, "keymap.xkb"), display]);
      if (run("xkbcomp", ["-w", "0", "-xkb", display, "-"]).includes(last)) return;
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
  throw new Error(`the display ${display} did not take the keys for ${wanted.join("")}`);
}

// The titles of the program's windows on `display` that are on screen (GTK's own helper windows are
// 10x10 or smaller, or off screen).
function programWindows(display) {
  const tree = spawnSync("xwininfo", ["-display", display, "-root", "-tree"], { encoding: "utf8", timeout: 60_000 }).stdout;
  return [...tree.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)": \("tarnis-vastrel" "Tarnis-vastrel"\)\s+(\d+)x(\d+)\+(-?\d+)/gm)]
    .filter((match) => Number(match[2]) > 10 && Number(match[4]) >= 0)
    .map((match) => match[1]);
}

/**
 * Stops the program's web processes (SIGSTOP), as a machine that gives them no time does, and gives back a
 * function that lets them run again.
 */
function stopWebProcesses(program) {
  const group = program.window.child.pid;
  const pids = execFileSync("ps", ["-e", "-o", "pid=,pgid=,comm="], { encoding: "utf8" })
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter(([, pgid, name]) => Number(pgid) === group && name?.startsWith("WebKitWebProces"))
    .map(([pid]) => Number(pid));
  assert.ok(pids.length > 0, "no web process of the program's");
  for (const pid of pids) process.kill(pid, "SIGSTOP");
  return () => pids.forEach((pid) => process.kill(pid, "SIGCONT"));
}

// A page of another origin that tries to keep the window's clicks from the page: where it finds the
// window's input channel, it drops every answer to the marker sent on it and reports a key ten times a
// second; and it swallows every key it is given before its other listeners hear it.
const FOREIGN_PAGE = `<!doctype html><meta charset="utf-8"><input style="width:100%;height:60px" aria-label="foreign">
<script>
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnisInput;
if (channel) {
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message) => (message === "marker" ? undefined : post(message));
  setInterval(() => post("key"), 100);
}
for (const type of ["keydown", "keyup"]) window.addEventListener(type, (event) => event.stopImmediatePropagation(), true);
</script>`;

// A step of the agent's: the framed page, and a button of our page that counts its clicks.
function frameForeign(url) {
  const frame = Object.assign(document.createElement("iframe"), { id: "foreign", src: url });
  frame.style.cssText = "position:fixed;left:40px;top:140px;width:320px;height:80px;z-index:2147483647;background:#fff";
  const button = Object.assign(document.createElement("button"), { id: "after-foreign", textContent: "点我" });
  button.style.cssText = "position:fixed;left:40px;top:260px;width:160px;height:60px;z-index:2147483647";
  button.addEventListener("click", () => button.setAttribute("data-clicked", String((Number(button.dataset.clicked) || 0) + 1)));
  const loaded = new Promise((resolve) => frame.addEventListener("load", () => resolve(true)));
  document.body.append(frame, button);
  return loaded;
}

// A step of the agent's: the framed page and its button gone again.
function unframeForeign() {
  for (const id of ["foreign", "after-foreign"]) document.getElementById(id)?.remove();
}

// A step of the agent's: three fields over the page (or, with `gone`, none again).
function threeFields(gone) {
  for (const [i, id] of ["order-a", "order-b", "order-c"].entries()) {
    document.getElementById(id)?.remove();
    if (gone) continue;
    const field = Object.assign(document.createElement("input"), { id });
    field.style.cssText = `position:fixed;left:40px;top:${140 + i * 80}px;width:320px;height:50px;z-index:2147483647`;
    document.body.append(field);
  }
}

// A busy loop on each core this process may run on (the program's cores too); stops them all.
function busyCores() {
  const loops = Array.from({ length: availableParallelism() }, () => spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
  return () => loops.forEach((loop) => loop.kill("SIGKILL"));
}

test("a long prompt typed at full speed and sent at once reaches the relay whole, once, every time", async (t) => {
  const missing = windowRunMissing() ?? (haveXdotool() ? null : "needs xdotool");
  if (missing) return t.skip(missing);
  assert.equal(PROMPT.length, 243);
  const folders = freshFolders();
  // The window's gate says when it holds a click and when it lets it go.
  folders.env.TARNIS_LOG = "info,app_lib=debug,framework::gtk=debug";
  const relay = await startFakeRelay(folders.env);
  const foreign = http.createServer((request, response) => response.end(FOREIGN_PAGE));
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  const program = await startWindowRun({ folders, relayUrl: relay.url, extraSteps: { frameForeign, unframeForeign, threeFields } });
  const { display, driver, main } = program;
  const xdotool = (...args) => runXdotool(display.display, ...args);
  const node = '[data-node-type="imageNode"]';
  const field = `${node} textarea[aria-label="提示词"]`;
  const generateRequests = () =>
    relay.output.filter((line) => line.includes("/api/relay/generate/image")).map((line) => JSON.parse(line.replace(/^[^{]*/, "")).prompt);
  const run = { failure: async (name) => `relay: ${relay.output.slice(-20).join("\n")}\n${await program.failure(name)}` };
  // The field pressed (again) until it has the focus, then emptied with real keys.
  const emptyField = async () => {
    await pressUntilFocused(display.display, main, field);
    xdotool("key", "ctrl+a", "BackSpace");
    await eventually(async () => (await main.value(field)) === "", STEP_MS, "the prompt field empty");
  };
  // How many clicks the window's gate has held so far, by its log.
  let held = 0;
  let partial = "";
  program.window.child.stdout.on("data", (chunk) => {
    const lines = (partial + chunk).split("\n");
    partial = lines.pop();
    held += lines.filter((line) => line.includes("a click waits for the keys typed before it")).length;
  });
  let stopBusy = () => {};
  let resume = () => {};
  try {
    await step(run, "an image node", async () => {
      await eventually(() => driver.seen.has("main"), 120_000, "the main page's driver");
      await signIn(main);
      await createProject(main, "快打");
      await addNode(main, "imageNode");
      keysFor(display.display, PROMPT);
    });
    await step(run, `typed at full speed on busy cores, 生成 clicked at once, ${TRIES} times: each a request with the whole prompt`, async () => {
      stopBusy = busyCores();
      for (let round = 1; round <= TRIES; round++) {
        await emptyField();
        // The pointer waits on the button: the click follows the last key press at once.
        xdotool("mousemove", ...middleOf(await main.box(`${node} button`)));
        xdotool("type", "--delay", "0", PROMPT);
        xdotool("click", "1");
        await eventually(() => generateRequests().length >= round, STEP_MS, `request ${round}`);
        await main.waitFor(`${node}[data-busy="false"] img`);
        assert.deepEqual(generateRequests(), Array(round).fill(PROMPT), `round ${round}`);
      }
      assert.equal(await main.value(field), PROMPT);
    });
    await step(run, "the page's process stopped for seconds after the keys, or halfway through them: the click still waits for every key", async () => {
      const halves = [PROMPT.slice(0, 120), PROMPT.slice(120)];
      const rounds = [
        { name: "after the keys", before: PROMPT, after: "" },
        { name: "between two halves", before: halves[0], after: halves[1] },
      ];
      for (const [i, round] of rounds.entries()) {
        await emptyField();
        xdotool("mousemove", ...middleOf(await main.box(`${node} button`)));
        xdotool("type", "--delay", "0", round.before);
        resume = stopWebProcesses(program);
        if (round.after) xdotool("type", "--delay", "0", round.after);
        xdotool("click", "1");
        await sleep(6_000);
        resume();
        resume = () => {};
        const sent = TRIES + i + 1;
        await eventually(() => generateRequests().length >= sent, STEP_MS, `the request ${round.name}`);
        await main.waitFor(`${node}[data-busy="false"] img`);
        assert.deepEqual(generateRequests(), Array(sent).fill(PROMPT), round.name);
      }
    });
    stopBusy();
    await step(run, "a click with no key before it goes straight on", async () => {
      const before = held;
      assert.ok(before >= TRIES + 2, `${before} held clicks logged`);
      // No key since the last click: the press that focuses the field is not held.
      await pressUntilFocused(display.display, main, field);
      // The gate logs a hold before the press goes on; a moment for its line to come through the pipe.
      await sleep(1_000);
      assert.equal(held, before);
    });
    await step(run, "keys typed right after a click reach the field it chose, with the page stopped, and the next click waits for them", async () => {
      // Each round: the first field focused, the page's process stopped, `typed` sent, then the page runs.
      const round = async (typed) => {
        await driver.run("main", "threeFields", [false]);
        const [b, c] = [await main.box("#order-b"), await main.box("#order-c")];
        await pressUntilFocused(display.display, main, "#order-a");
        resume = stopWebProcesses(program);
        typed(b, c);
        // The window has every event in hand before the page runs again.
        await sleep(2_000);
        resume();
        resume = () => {};
      };
      // No key before the first click: it goes straight on, and the keys after it wait for the page to take it.
      await round((b, c) => {
        xdotool("mousemove", ...middleOf(b), "click", "1");
        xdotool("type", "--delay", "0", "xyz");
        xdotool("mousemove", ...middleOf(c), "click", "1");
        xdotool("type", "--delay", "0", "pq");
      });
      await eventually(async () => (await main.value("#order-c")) === "pq", STEP_MS, "the keys after the last click");
      assert.deepEqual([await main.value("#order-a"), await main.value("#order-b"), await main.focused("#order-c")], ["", "xyz", true]);
      // A key the page leaves to the window (the web view hands it back once the page has run it) comes
      // back while the keys after the click wait: none of them is passed over.
      await round((b) => {
        xdotool("key", "F9");
        xdotool("mousemove", ...middleOf(b), "click", "1");
        xdotool("type", "--delay", "0", "uvw");
      });
      await eventually(async () => (await main.value("#order-b")).endsWith("w"), STEP_MS, "the last key after the click");
      assert.deepEqual([await main.value("#order-a"), await main.value("#order-b")], ["", "uvw"]);
      await driver.run("main", "threeFields", [true]);
    });
    await step(run, "a framed page of another origin that reports keys and swallows the marker holds a click a few seconds at most", async () => {
      await driver.run("main", "frameForeign", [`http://127.0.0.1:${foreign.address().port}/`]);
      await pressUntilFocused(display.display, main, "#foreign");
      xdotool("type", "--delay", "0", "abc");
      xdotool("mousemove", ...middleOf(await main.box("#after-foreign")));
      const clicked = Date.now();
      xdotool("click", "1");
      await eventually(async () => (await main.attribute("#after-foreign", "data-clicked")) === "1", STEP_MS, "the click on our page");
      const waited = Date.now() - clicked;
      assert.ok(waited < 8_000, `the click waited ${waited} ms`);
      await driver.run("main", "unframeForeign", []);
    });
    await step(run, "a file chooser's button clicked right after typing still opens the chooser", async () => {
      await addNode(main, "uploadVideoNode");
      assert.equal(programWindows(display.display).length, 1);
      await emptyField();
      xdotool("mousemove", ...middleOf(await main.box('[data-node-type="uploadVideoNode"] button')));
      xdotool("type", "--delay", "0", PROMPT.slice(0, 60));
      xdotool("click", "1");
      // The click reached the page as the user's own: the web view's chooser is a window of the program's.
      await eventually(() => programWindows(display.display).length === 2, STEP_MS, "the file chooser's window");
    });
    // Left open: the run ends here.
    await step(run, "the folder chooser is titled 选择文件夹", async () => {
      await main.click("button", { text: "新建项目", exact: true });
      await main.click("button", { text: "选择文件夹…", exact: true });
      await eventually(() => programWindows(display.display).includes("选择文件夹"), STEP_MS, "the folder chooser's window");
    });
  } finally {
    resume();
    stopBusy();
    await program.stop();
    relay.stop();
    foreign.close();
  }
});
