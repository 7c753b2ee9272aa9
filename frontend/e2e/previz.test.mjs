// The previsualisation desk against the real back end: once the main page has opened its window, the
// desk's page runs as that window, keeps imported models in the browser, and its phone panel starts the real
// pilot, shows how to pair, and stops it.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { request } from "playwright-core";
import { Headless, endRun, eventually, freePort, freshFolders, openMainPage, watchPage } from "./programs.mjs";

let folders, headless, context, main, desk;
const consoleLines = [];

// A binary glTF holding one mesh's position range and nothing else.
function glb() {
  const text = JSON.stringify({
    asset: { version: "2.0" },
    accessors: [{ min: [0, 0, 0], max: [0.5, 0.9, 0.5] }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
  });
  const json = Buffer.from(text.padEnd(Math.ceil(text.length / 4) * 4, " "));
  const head = Buffer.alloc(20);
  head.writeUInt32LE(0x46546c67, 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(20 + json.length, 8);
  head.writeUInt32LE(json.length, 12);
  head.writeUInt32LE(0x4e4f534a, 16);
  return Buffer.concat([head, json]);
}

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
  await headless?.invoke("phone_pilot_stop");
  await endRun({ shot: [desk, "previz.png"], browser: context, programs: [headless], lines: consoleLines });
});

test("imported models persist, and the phone panel starts the pilot on a free port, shows how to pair, and stops it", async () => {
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
  watchPage(desk, consoleLines, "desk");
  await desk.goto(headless.page("/previz/index.html"));
  assert.equal(await desk.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "previz-studio");
  assert.equal(await desk.getByTestId("desk-heading").textContent(), "3D 预演导演台");

  // An imported model is kept in the browser's store and is there again after a reload.
  await desk.locator('input[type="file"]').setInputFiles({ name: "chair.glb", mimeType: "model/gltf-binary", buffer: glb() });
  await desk.getByTestId("imported-models").getByText("chair.glb").waitFor();
  await desk.reload();
  await desk.getByTestId("imported-models").getByText("chair.glb").waitFor();
  const keys = await desk.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const opening = indexedDB.open("tarnis-previz-assets", 1);
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          const listing = opening.result.transaction("binary-assets").objectStore("binary-assets").getAllKeys();
          listing.onsuccess = () => resolve(listing.result);
        };
      }),
  );
  assert.equal(keys.length, 1);
  assert.match(keys[0], /^director-asset:\/\/local\/[0-9a-f-]{36}\/chair\.glb$/);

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

  // The desk's own exchanges reach the real commands: the sensitivity, and the acknowledgement of a
  // recording command the phone raises (whether this browser can record MP4 or not).
  await panel.locator('input[name="move-scale"]').fill("12.5");
  await eventually(async () => (await headless.invoke("phone_pilot_poll")).value.moveScale === 12.5, 5_000, "the sensitivity");
  const phone = await request.newContext({ ignoreHTTPSErrors: true });
  const raised = await phone.post(`https://127.0.0.1:${port}/api/recording?${new URL(running.url).search.slice(1)}`, {
    data: { action: "start" },
  });
  assert.equal(raised.status(), 200, await raised.text());
  await phone.dispose();
  const acked = await eventually(
    async () => {
      const { recording } = (await headless.invoke("phone_pilot_poll")).value;
      return recording.ackSeq === 1 && recording;
    },
    5_000,
    "the recording command acknowledged",
    consoleLines,
  );
  assert.ok(["录制中", "无法开始录制"].includes(acked.status), acked.status);

  await panel.getByRole("button", { name: "停止手机机位" }).click();
  await eventually(async () => (await status()).running === false, 5_000, "the pilot stopped", consoleLines);
  await desk.waitForSelector('[data-testid="phone-panel"][data-phase="off"]');
  assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));
});
