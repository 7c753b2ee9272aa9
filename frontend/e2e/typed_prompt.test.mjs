// What was typed is what is sent, in the real window: a prompt typed into an image node at full speed, as
// real key presses on the virtual display, and 生成 clicked at once, goes to the relay whole, in exactly one
// request. The web view hands the page the keys one by one and the click beside them, so the click arrives
// while most keys are still on their way.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { STEP_MS, addNode, buildDir, createProject, eventually, freshFolders, signIn, startFakeRelay } from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { PageDriver, agentPathIn, haveDisplayServer, screenshot, startDisplay, startWindowProgram } from "./road/window.mjs";

const PROMPT = "a red cat asleep on a wet tin roof at night, neon rain, wide";

// Runs in the page: the label of the focused field.
function focusedLabel() {
  return document.activeElement?.getAttribute("aria-label") ?? "";
}

const haveXdotool = () => spawnSync("sh", ["-c", "command -v xdotool"]).status === 0;

test("a prompt typed at full speed and sent at once reaches the relay whole, once", async (t) => {
  const missing = ["tarnis-vastrel", "fake-relay"].filter((name) => !existsSync(join(buildDir, name)));
  if (missing.length > 0) return t.skip(`needs ${missing.join(", ")} in the build`);
  if (!haveDisplayServer() || !haveXdotool()) return t.skip("needs Xvfb, ImageMagick's import, xwininfo and xdotool");
  assert.equal(PROMPT.length, 60);
  const folders = freshFolders();
  const relay = await startFakeRelay(folders.env);
  const display = await startDisplay();
  const driver = await PageDriver.start();
  const window = startWindowProgram(join(buildDir, "tarnis-vastrel"), {
    env: { ...folders.env, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") },
    display: display.display,
    driver,
    relayUrl: relay.url,
    agentPath: agentPathIn(folders.root),
    extraSteps: { focusedLabel },
  });
  const main = driver.steps("main");
  const xdotool = (...args) => {
    const done = spawnSync("xdotool", args, { env: { ...process.env, DISPLAY: display.display }, encoding: "utf8", timeout: 60_000 });
    if (done.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${done.stderr || done.error}`);
  };
  const middle = (box) => [String(Math.round(box.x + box.width / 2)), String(Math.round(box.y + box.height / 2))];
  const node = '[data-node-type="imageNode"]';
  const field = `${node} textarea[aria-label="提示词"]`;
  const generateRequests = () =>
    relay.output.filter((line) => line.includes("/api/relay/generate/image")).map((line) => JSON.parse(line.replace(/^[^{]*/, "")).prompt);
  const run = {
    failure: async () => {
      let taken;
      try {
        taken = `screenshot: ${screenshot(display.display, join(folders.root, "typed-prompt.png"))}`;
      } catch (error) {
        taken = `no screenshot: ${error.message}`;
      }
      return `${taken}\nrelay: ${relay.output.slice(-20).join("\n")}\n--- program log ---\n${window.log.slice(-30_000)}`;
    },
  };
  try {
    await step(run, "an image node with its prompt field focused", async () => {
      await eventually(() => driver.seen.has("main"), 120_000, "the main page's driver");
      await signIn(main);
      await createProject(main, "快打");
      await addNode(main, "imageNode");
      // A node just added may still be gliding into view: pressed again until the field has the focus.
      await eventually(
        async () => {
          xdotool("mousemove", ...middle(await main.box(field)), "click", "1");
          await new Promise((resolve) => setTimeout(resolve, 200));
          return (await driver.run("main", "focusedLabel", [])) === "提示词";
        },
        STEP_MS,
        "the prompt field focused",
      );
    });
    await step(run, "typed at full speed, 生成 clicked at once: one request with the whole prompt", async () => {
      // The pointer waits on the button: the click follows the last key press at once.
      xdotool("mousemove", ...middle(await main.box(`${node} button`)));
      xdotool("type", "--delay", "0", PROMPT);
      xdotool("click", "1");
      await eventually(() => generateRequests().length > 0, STEP_MS, "the generate request");
      await main.waitFor(`${node}[data-busy="false"] img`);
      assert.deepEqual(generateRequests(), [PROMPT]);
      assert.equal(await main.value(field), PROMPT);
    });
  } finally {
    window.kill();
    await driver.close();
    await display.stop();
    relay.stop();
  }
});
