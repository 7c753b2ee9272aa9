// What was typed is what is sent, in the real window: a prompt typed into an image node at full speed, as
// real key presses on the virtual display, and 生成 clicked at once, goes to the relay whole, in exactly one
// request. The web view hands the page the keys one by one and the click beside them, so the click arrives
// while most keys are still on their way.

import { test } from "node:test";
import assert from "node:assert/strict";
import { STEP_MS, addNode, createProject, eventually, freshFolders, signIn, startFakeRelay } from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { haveXdotool, middleOf, startWindowRun, windowRunMissing, xdotool as runXdotool } from "./road/window.mjs";

const PROMPT = "a red cat asleep on a wet tin roof at night, neon rain, wide";

// Runs in the page: the label of the focused field.
function focusedLabel() {
  return document.activeElement?.getAttribute("aria-label") ?? "";
}

test("a prompt typed at full speed and sent at once reaches the relay whole, once", async (t) => {
  const missing = windowRunMissing() ?? (haveXdotool() ? null : "needs xdotool");
  if (missing) return t.skip(missing);
  assert.equal(PROMPT.length, 60);
  const folders = freshFolders();
  const relay = await startFakeRelay(folders.env);
  const program = await startWindowRun({ folders, relayUrl: relay.url, extraSteps: { focusedLabel } });
  const { display, driver, main } = program;
  const xdotool = (...args) => runXdotool(display.display, ...args);
  const node = '[data-node-type="imageNode"]';
  const field = `${node} textarea[aria-label="提示词"]`;
  const generateRequests = () =>
    relay.output.filter((line) => line.includes("/api/relay/generate/image")).map((line) => JSON.parse(line.replace(/^[^{]*/, "")).prompt);
  const run = { failure: async (name) => `relay: ${relay.output.slice(-20).join("\n")}\n${await program.failure(name)}` };
  try {
    await step(run, "an image node with its prompt field focused", async () => {
      await eventually(() => driver.seen.has("main"), 120_000, "the main page's driver");
      await signIn(main);
      await createProject(main, "快打");
      await addNode(main, "imageNode");
      // A node just added may still be gliding into view: pressed again until the field has the focus.
      await eventually(
        async () => {
          xdotool("mousemove", ...middleOf(await main.box(field)), "click", "1");
          await new Promise((resolve) => setTimeout(resolve, 200));
          return (await driver.run("main", "focusedLabel", [])) === "提示词";
        },
        STEP_MS,
        "the prompt field focused",
      );
    });
    await step(run, "typed at full speed, 生成 clicked at once: one request with the whole prompt", async () => {
      // The pointer waits on the button: the click follows the last key press at once.
      xdotool("mousemove", ...middleOf(await main.box(`${node} button`)));
      xdotool("type", "--delay", "0", PROMPT);
      xdotool("click", "1");
      await eventually(() => generateRequests().length > 0, STEP_MS, "the generate request");
      await main.waitFor(`${node}[data-busy="false"] img`);
      assert.deepEqual(generateRequests(), [PROMPT]);
      assert.equal(await main.value(field), PROMPT);
    });
  } finally {
    await program.stop();
    relay.stop();
  }
});
