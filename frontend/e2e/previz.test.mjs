// The previsualisation desk against the real back end: once the main page has opened its window, the
// desk's page runs as that window, and its phone panel starts the real pilot, shows how to pair, and stops it.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { Headless, eventually, freePort, freshFolders, openMainPage } from "./programs.mjs";

const outputDir = new URL("../e2e-output/", import.meta.url).pathname;
let folders, headless, context, main, desk;
const consoleLines = [];

async function status() {
  const reply = await headless.invoke("phone_pilot_status");
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
}

before(async () => {
  folders = freshFolders();
  headless = await Headless.start(folders.env);
  ({ context, page: main } = await openMainPage(headless, folders.profile, consoleLines));
});

after(async () => {
  mkdirSync(outputDir, { recursive: true });
  await desk?.screenshot({ path: join(outputDir, "previz.png") }).catch(() => undefined);
  await context?.close();
  await headless?.invoke("phone_pilot_stop");
  await headless?.stop();
  if (process.env.TARNIS_E2E_VERBOSE) console.log(consoleLines.join("\n"));
});

test("the phone panel starts the pilot on a free port, shows how to pair, and stops it", async () => {
  await main.waitForFunction(() => !!window.__TARNIS__);
  await main.evaluate(() => {
    const { WebviewWindow } = window.__TARNIS__.webviewWindow;
    new WebviewWindow("previz-studio", { url: "/previz/index.html", title: "3D 预演导演台", width: 1600, height: 950 });
  });
  await eventually(
    async () => (await headless.invoke("plugin:window|get_all_windows")).value?.includes("previz-studio"),
    10_000,
    "the previz window",
    consoleLines,
  );

  desk = await context.newPage();
  desk.on("console", (message) => consoleLines.push(`desk ${message.type()}: ${message.text()}`));
  desk.on("pageerror", (error) => consoleLines.push(`desk page error: ${error.message}`));
  await desk.goto(`${headless.url}/previz/index.html`);
  assert.equal(await desk.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "previz-studio");
  assert.equal(await desk.getByTestId("desk-heading").textContent(), "3D 预演导演台");

  // Nothing runs yet, so the panel adopts nothing on opening.
  const panel = desk.getByTestId("phone-panel");
  await desk.waitForSelector('[data-testid="phone-panel"][data-phase="off"]');
  const port = await freePort();
  await panel.locator('input[name="pilot-port"]').fill(String(port));
  await panel.getByRole("button", { name: "启动手机机位" }).click();
  await desk.waitForSelector('[data-testid="phone-panel"][data-phase="on"]', { timeout: 15_000 });

  const running = await status();
  assert.equal(running.running, true);
  assert.equal(running.port, port);
  const qr = await panel.getByTestId("pilot-qr").getAttribute("src");
  assert.equal(decodeURIComponent(qr.slice(qr.indexOf(",") + 1)), running.qrSvg);
  const shown = await panel.getByTestId("pilot-urls").locator("code").allTextContents();
  assert.deepEqual(shown, [running.url, ...running.urls.filter((url) => url !== running.url)]);
  assert.match(running.url, new RegExp(`^https://[^/]+:${port}/\\?token=`));

  await panel.getByRole("button", { name: "停止手机机位" }).click();
  await eventually(async () => (await status()).running === false, 5_000, "the pilot stopped", consoleLines);
  await desk.waitForSelector('[data-testid="phone-panel"][data-phase="off"]');
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});
