// The real window while a generation takes long, as it does against real services: the main page calls
// generate_image, the fake relay holds its reply 25 s with nothing else posted meanwhile (long past the web
// view's idle time for its script-message context), then a short call; ten rounds, with WebKit's heap on the
// process's checked allocator (ASan in a sanitized build, glibc's checking heap otherwise). The program
// lives and every call is answered with its value. About four and a half minutes, most of it waiting.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { IMAGE_ROUTE, STEP_MS, buildDir, eventually, freshFolders, relayControl, signIn, startFakeRelay } from "./programs.mjs";
import { startWindowRun, windowRunMissing } from "./road/window.mjs";

const ROUNDS = 10;
const HOLD_MS = 25_000;

// WebKit's allocator handed over to the process's malloc, checked: ASan's where the program has it (a
// preloaded allocator would come before ASan's), glibc's debugging heap otherwise.
function checkedHeap(program) {
  const sanitized = /libasan/.test(spawnSync("ldd", [program], { encoding: "utf8" }).stdout ?? "");
  return sanitized ? { Malloc: "1" } : { Malloc: "1", LD_PRELOAD: "libc_malloc_debug.so.0", MALLOC_CHECK_: "3" };
}

test("a reply held 25 s, ten times over, reaches the page and the real window lives", async (t) => {
  const missing = windowRunMissing();
  if (missing) return t.skip(missing);
  const folders = freshFolders();
  Object.assign(folders.env, checkedHeap(join(buildDir, "tarnis-vastrel")));
  const relay = await startFakeRelay(folders.env);
  const control = async (action, count) => (await relayControl(relay, action, { path: IMAGE_ROUTE, count })).held;
  const run = await startWindowRun({ folders, relayUrl: relay.url });
  const { main, window } = run;
  // A call's answer, or the program's end first.
  const answer = (call, what) =>
    Promise.race([call, window.exited.then((code) => Promise.reject(new Error(`the program ended (${code}) before ${what}`)))]);
  try {
    await eventually(() => run.driver.seen.has("main"), 120_000, "the main page's driver");
    await signIn(main);
    await control("hold");
    const image = `${relay.url}/media/image-1.png`;
    for (let round = 1; round <= ROUNDS; round += 1) {
      const generated = main.invoke("generate_image", { request: { prompt: `第${round}张`, model: "", size: "", aspect_ratio: "1:1" } });
      // Awaited below, after the hold.
      generated.catch(() => undefined);
      await eventually(async () => (await control("held")) === 1, STEP_MS, `round ${round}: the image reply held`);
      await answer(new Promise((resolve) => setTimeout(resolve, HOLD_MS)), `round ${round}'s hold ended`);
      await control("release", 1);
      assert.equal(await answer(generated, `round ${round}'s late reply`), image);
      assert.deepEqual(await answer(main.invoke("plugin:window|get_all_windows", {}), `round ${round}'s short call`), ["main"]);
    }
  } catch (error) {
    error.message += `\n${await run.failure("late replies")}`;
    throw error;
  } finally {
    await run.stop();
    relay.stop();
  }
});
