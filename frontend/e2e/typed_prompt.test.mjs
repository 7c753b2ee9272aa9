// What was typed is what is sent, in the real window: a long Chinese and Latin prompt typed into an image
// node at full speed, as real key presses on the virtual display, and 生成 clicked at once, goes to the
// relay whole, in exactly one request, try after try, with every core the test may use kept busy. The web
// view hands the page the keys one by one and the click beside them, so the click arrives while many keys
// are still on their way; the busier the machine, the more of them.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";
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
  const relay = await startFakeRelay(folders.env);
  const program = await startWindowRun({ folders, relayUrl: relay.url });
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
  let stopBusy = () => {};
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
  } finally {
    stopBusy();
    await program.stop();
    relay.stop();
  }
});
