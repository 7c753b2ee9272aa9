// The previsualisation desk against the real back end, in headless Chromium (WebGL2 on SwiftShader): once
// the main page has opened its window, the desk's page runs as that window. A kit model placed by a click
// stands where it was put; an imported model draws as its mesh and stays in the browser; a splat scene
// made here draws and a damaged one is refused; a keyframed run is recorded into the project; the phone panel starts the real pilot,
// the phone's pose turns the desk camera, and the panel stops it.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import { request } from "playwright-core";
import {
  Headless,
  STEP_MS,
  browserFailure,
  endRun,
  eventually,
  freePort,
  freshFolders,
  keepFailures,
  keepToasts,
  keptToasts,
  openDeskWindow,
  openMainPage,
  seedDeskProject,
} from "./programs.mjs";
import { keepOldFigure, splatBall, triangleGlb } from "./made-files.mjs";
import { assertPlays, assertTake } from "./mp4-facts.mjs";
import { around, changedShare, keepPixels, nextFrames, newestFile, project, settled } from "./stage-pixels.mjs";

let folders, headless, context, main, desk;
const consoleLines = [];
const PROJECT_ID = "previz-e2e";
const CANVAS = "previz-canvas";
// The desk's editing view when it opens, and where things it imports are put (the view's target, on the floor).
const EDITING_VIEW = { position: [6, 3.5, 9], target: [0, 0.8, 0], fovDeg: 45 };

async function status() {
  const reply = await headless.invoke("phone_pilot_status");
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
}

const noPageErrors = () => assert.equal(consoleLines.filter((line) => line.includes("page error")).length, 0, consoleLines.join("\n"));

/** Where a world point shows on the desk's canvas: in its pixels, and on the page for the mouse. */
async function onCanvas(point) {
  const size = await keepPixels(desk, CANVAS, "where");
  const pixel = project(point, EDITING_VIEW, size.width, size.height);
  return { pixel, page: { x: size.left + pixel.x / size.scale, y: size.top + pixel.y / size.scale } };
}

/** Waits until the region around `pixel` differs from the picture kept as `before`. */
async function drawnAt(before, pixel, half, what) {
  await eventually(
    async () => {
      await keepPixels(desk, CANVAS, "now");
      return (await changedShare(desk, before, "now", around(pixel, half))) > 0.4;
    },
    120_000,
    what,
    consoleLines,
  );
}

/** The keys of the files the desk keeps in the browser's store. */
const storedImports = () =>
  desk.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const opening = indexedDB.open("tarnis-previz-assets", 1);
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          try {
            const listing = opening.result.transaction("binary-assets").objectStore("binary-assets").getAllKeys();
            listing.onsuccess = () => resolve(listing.result);
            listing.onerror = () => reject(listing.error);
          } catch (error) {
            reject(error); // no store yet: said, rather than a promise that never settles
          }
        };
      }),
  );

/** Lets go of the selection (a click on bare ground), so no gizmo stands in the picture. */
async function clearSelection() {
  const empty = await onCanvas([-6, 0, -6]);
  await desk.mouse.click(empty.page.x, empty.page.y);
  await desk.getByRole("button", { name: "复制" }).and(desk.locator("[disabled]")).waitFor();
  await nextFrames(desk);
}

before(async () => {
  folders = freshFolders();
  headless = await Headless.start(folders.env);
  await seedDeskProject(headless, PROJECT_ID, "预演项目");
  ({ context, page: main } = await openMainPage(headless, folders.profile, consoleLines));
  await main.waitForFunction(() => !!window.__TARNIS__);
  desk = await openDeskWindow(main, headless, "/previz/index.html", consoleLines, {
    label: "previz-studio",
    title: "3D 预演导演台",
    size: { width: 1600, height: 950 },
    beforeLoad: keepToasts,
  });
  assert.equal(await desk.evaluate(() => window.__TARNIS_INTERNALS__.metadata.currentWindow.label), "previz-studio");
  assert.equal(await desk.getByTestId("desk-heading").textContent(), "3D 预演导演台");
  await settled(desk, CANVAS);
});

after(async () => {
  await headless?.invoke("phone_pilot_stop");
  await endRun({ shot: [desk, "previz.png"], browser: context, programs: [headless], lines: consoleLines });
});
keepFailures(() => browserFailure({ page: desk ?? main, headless, lines: consoleLines }));

test("a kit model chosen in the catalogue stands where the stage is clicked, and undo takes it away", async () => {
  await keepPixels(desk, CANVAS, "bare");
  const spot = await onCanvas([2, 0.4, 1]);
  await desk.locator('[data-entry="kit:dining-table"] img').waitFor({ timeout: 120_000 });
  await desk.locator('[data-entry="kit:dining-table"]').click();
  await desk.mouse.click(spot.page.x, spot.page.y);
  await desk.getByTestId("set-items").getByText("餐桌").waitFor();
  await clearSelection();
  await drawnAt("bare", spot.pixel, 10, "the table drawn where it was put");
  // Far from it nothing changed.
  const placed = await keepPixels(desk, CANVAS, "placed");
  const far = project([-3, 0, 3], EDITING_VIEW, placed.width, placed.height);
  assert.ok((await changedShare(desk, "bare", "placed", around(far, 10))) < 0.05, "the rest of the stage is as it was");

  await desk.keyboard.press("Control+z");
  await eventually(async () => (await desk.getByTestId("set-items").locator("li").count()) === 0, STEP_MS, "the table taken away");
  await desk.keyboard.press("Control+Shift+z");
  await desk.getByTestId("set-items").getByText("餐桌").waitFor();
  noPageErrors();
});

test("an imported GLB draws as its mesh, not its bounding box, and stays in the browser's store", async () => {
  await clearSelection();
  await keepPixels(desk, CANVAS, "before-import");
  // A right triangle standing up, its right angle at the bottom left: half of its bounding box is empty.
  const triangle = triangleGlb([-1, 0, 0, 1, 0, 0, -1, 2, 0]);
  await desk.getByTestId("import-file").setInputFiles({ name: "tri.glb", mimeType: "model/gltf-binary", buffer: triangle });
  await desk.getByTestId("imported-models").getByText("tri.glb").waitFor();
  await clearSelection();
  const inside = await onCanvas([-0.55, 0.5, 0]);
  const outside = await onCanvas([0.55, 1.55, 0]);
  await drawnAt("before-import", inside.pixel, 6, "the triangle drawn");
  await keepPixels(desk, CANVAS, "imported");
  assert.ok((await changedShare(desk, "before-import", "imported", around(outside.pixel, 6))) < 0.1, "the empty half of its bounding box stays empty");

  // A figure the 3D desk kept in this desk's store before it had one of its own, and has not yet moved
  // out (it has not started since): not this desk's, neither listed nor to be deleted here.
  const figure = { key: "director-asset://local/5a6b7c8d-old/hero.fbx", name: "hero.fbx", bytes: [70, 66, 88, 0] };
  await desk.evaluate(keepOldFigure, figure);
  await desk.reload();
  await settled(desk, CANVAS);
  await desk.getByTestId("imported-models").getByText("tri.glb").waitFor();
  await desk.getByTestId("set-items").getByText("tri.glb").waitFor();
  assert.equal(await desk.getByTestId("imported-models").getByText(figure.name).count(), 0, "the 3D desk's figure is not listed");
  const keys = (await storedImports()).filter((key) => key !== figure.key);
  assert.equal(keys.length, 1);
  assert.match(keys[0], /^director-asset:\/\/local\/[0-9a-f-]{36}\/tri\.glb$/);

  // The import is our own button; the browser's file field stays hidden.
  await desk.getByText("选择文件导入…").waitFor();
  assert.equal(await desk.getByTestId("import-file").isHidden(), true);

  // A damaged GLB is not kept, and says so in plain words, without the parser's text or the file's bytes.
  const damaged = Buffer.concat([triangle.subarray(0, 20), Buffer.from('{"asset": {"version" "2.0"}} gXq7')]);
  await desk.getByTestId("import-file").setInputFiles({ name: "broken.glb", mimeType: "model/gltf-binary", buffer: damaged });
  const broken = await eventually(
    async () => (await keptToasts(desk)).find((toast) => toast.kind === "failure" && toast.text.includes("broken.glb")),
    STEP_MS,
    "the failure toast for broken.glb",
    consoleLines,
  );
  assert.equal(broken.text, "导入 broken.glb 失败：模型文件读不出来：它可能已经损坏，或者不是 GLB、GLTF 或 FBX 模型");
  assert.equal(await desk.getByTestId("imported-models").getByText("broken.glb").count(), 0);

  // A text glTF that names a file beside it cannot be kept, and says so.
  const outsideGltf = JSON.stringify({ asset: { version: "2.0" }, buffers: [{ uri: "tri.bin", byteLength: 36 }] });
  await desk.getByTestId("import-file").setInputFiles({ name: "room.gltf", mimeType: "model/gltf+json", buffer: Buffer.from(outsideGltf) });
  const refusal = "room.gltf 引用了外部文件（tri.bin）";
  await eventually(
    async () => (await keptToasts(desk)).some((toast) => toast.kind === "failure" && toast.text.includes(refusal)),
    STEP_MS,
    `the failure toast "${refusal}"`,
    consoleLines,
  );
  noPageErrors();
});

test("a splat scene made here draws with the meshes", async () => {
  // The triangle goes, so the splats stand alone at the view's target.
  await desk.getByTestId("set-items").getByText("tri.glb").click();
  await desk.keyboard.press("Delete");
  await clearSelection();
  await keepPixels(desk, CANVAS, "before-splats");
  await desk.getByTestId("import-file").setInputFiles({ name: "ball.splat", mimeType: "application/octet-stream", buffer: splatBall(3000) });
  await desk.getByTestId("set-items").getByText("ball.splat").waitFor();
  await clearSelection();
  const centre = await onCanvas([0, 0.8, 0]);
  await drawnAt("before-splats", centre.pixel, 15, "the splat ball drawn");

  // A PLY whose header reads but whose splats lack a coordinate is refused in plain words (the renderer's
  // own reason at most on a line beneath them), and neither kept nor placed.
  const header = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nend_header\n";
  const damaged = Buffer.concat([Buffer.from(header), Buffer.alloc(8)]);
  const items = await desk.getByTestId("set-items").locator("li").count();
  await desk.getByTestId("import-file").setInputFiles({ name: "bad.ply", mimeType: "application/octet-stream", buffer: damaged });
  const refused = await eventually(
    async () => (await keptToasts(desk)).find((toast) => toast.kind === "failure" && toast.text.includes("bad.ply")),
    STEP_MS,
    "the failure toast for bad.ply",
    consoleLines,
  );
  const [said, ...detail] = refused.text.split("\n");
  assert.equal(said, "导入 bad.ply 失败：高斯泼溅文件读不出来：它可能已经损坏，或者不是 PLY、SPZ、SPLAT 或 KSPLAT 文件");
  assert.ok(detail.length <= 1 && detail.every((line) => line.startsWith("详情：")), refused.text);
  assert.equal(await desk.getByTestId("imported-models").getByText("bad.ply").count(), 0);
  assert.equal(await desk.getByTestId("set-items").locator("li").count(), items);
  const kept = await storedImports();
  assert.deepEqual(kept.filter((key) => key.endsWith("/bad.ply")), []);
  noPageErrors();
});

test("a keyframed run of the desk camera is recorded into the project", async () => {
  // A key at the start where the camera stands, and one at 2 s from the editing view.
  await desk.getByTestId("add-key").click();
  const ruler = await desk.getByTestId("key-timeline").boundingBox();
  await desk.mouse.click(ruler.x + (ruler.width * 2) / 8, ruler.y + ruler.height / 2);
  await desk.getByRole("button", { name: "机位取编辑视角" }).click();
  await desk.getByTestId("add-key").click();
  await eventually(async () => (await desk.getByTestId("key-timeline").locator("[data-key-index]").count()) === 2, STEP_MS, "two keys");
  const videos = async () => (await headless.invoke("list_project_assets", { projectId: PROJECT_ID })).value.filter((asset) => asset.type === "video_segment");
  const failures = async () => (await keptToasts(desk)).filter((toast) => toast.kind === "failure");
  const failedBefore = (await failures()).length;
  const started = Date.now();
  await desk.getByTestId("record-keys").click();
  // While it records, the record button counts the seconds recorded.
  await desk.locator('button[data-recording="true"]', { hasText: /停止录制（[0-9.]+ 秒）/ }).filter({ hasNotText: "（0.0 秒）" }).waitFor({ timeout: 600_000 });
  // Filed in the project once its file is stored.
  await eventually(
    async () => {
      // A take that fails says so: that fails at once.
      assert.deepEqual((await failures()).slice(failedBefore), [], consoleLines.join("\n"));
      return (await videos()).length === 1;
    },
    // Drawn frame by frame in software: filed when the last frame is in.
    600_000,
    "the recording filed in the project",
    consoleLines,
  );
  const file = newestFile(folders.env.XDG_DATA_HOME, ".mp4");
  assert.ok(statSync(file).mtimeMs >= started - 1000, "a new recording");
  // As long as the run from the first key to the last, every frame there, at 1280 × 720, and it plays.
  const last = Number.parseFloat(await desk.getByTestId("key-timeline").locator('[data-key-index="1"]').getAttribute("title"));
  assertTake(file, { seconds: last });
  assertPlays(file);
  noPageErrors();
});

test("the phone panel starts the pilot, the phone's pose turns the desk camera, and the panel stops it", async () => {
  // Nothing runs yet, so the panel adopts nothing on opening.
  const panel = desk.getByTestId("phone-panel");
  await desk.waitForSelector('[data-testid="phone-panel"][data-phase="off"]');
  const port = await freePort();
  await panel.locator('input[name="pilot-port"]').fill(String(port));
  await panel.getByRole("button", { name: "启动手机机位" }).click();
  await desk.waitForSelector('[data-testid="phone-panel"][data-phase="on"]');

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
  await eventually(async () => (await headless.invoke("phone_pilot_poll")).value.moveScale === 12.5, STEP_MS, "the sensitivity");
  const phone = await request.newContext({ ignoreHTTPSErrors: true });
  const token = new URL(running.url).search.slice(1);

  // The phone turned half round: looking through the desk camera, the picture changes.
  await desk.getByTestId("through-camera").click();
  await nextFrames(desk);
  const size = await keepPixels(desk, CANVAS, "facing");
  const framed = await phone.post(`https://127.0.0.1:${port}/api/frame?${token}`, {
    data: { sessionId: "e2e", yaw: 170, pitch: 0, roll: 0, position: [0, 0, 0], clientTime: 1, trackingState: "normal" },
  });
  assert.equal(framed.status(), 200, await framed.text());
  await eventually(
    async () => {
      await keepPixels(desk, CANVAS, "turned");
      return (await changedShare(desk, "facing", "turned", [0, 0, size.width, size.height])) > 0.3;
    },
    STEP_MS,
    "the desk camera turned by the phone",
    consoleLines,
  );

  const raised = await phone.post(`https://127.0.0.1:${port}/api/recording?${token}`, { data: { action: "start" } });
  assert.equal(raised.status(), 200, await raised.text());
  const acked = await eventually(
    async () => {
      const { recording } = (await headless.invoke("phone_pilot_poll")).value;
      return recording.ackSeq === 1 && recording;
    },
    STEP_MS,
    "the recording command acknowledged",
    consoleLines,
  );
  assert.ok(["录制中", "无法开始录制"].includes(acked.status), acked.status);
  await phone.post(`https://127.0.0.1:${port}/api/recording?${token}`, { data: { action: "stop" } });
  await eventually(async () => (await headless.invoke("phone_pilot_poll")).value.recording.ackSeq === 2, STEP_MS, "the stop acknowledged");
  await phone.dispose();

  await panel.getByRole("button", { name: "停止手机机位" }).click();
  await eventually(async () => (await status()).running === false, STEP_MS, "the pilot stopped", consoleLines);
  await desk.waitForSelector('[data-testid="phone-panel"][data-phase="off"]');
  noPageErrors();
});
