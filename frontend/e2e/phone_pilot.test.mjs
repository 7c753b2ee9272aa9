// The phone control page in Chromium against a pilot started by the real back end (tarnis-headless over
// standard input): pose frames reach the desktop's poll, the record button and the desktop's recording
// state meet, a pushed preview shows, and a restart with a new token ends the page's pairing. Chromium
// speaks HTTP/2 to the pilot, as a phone's browser does.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { CHROMIUM_ARGS, Headless, STEP_MS, browserFailure, endRun, eventually, freePort, freshFolders, keepFailures, watchPage } from "./programs.mjs";

// A 16×16 JPEG as the desktop's viewfinder would push it.
const PREVIEW_JPEG =
  "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcUFhYaHSUfGhsjHBYWICwgIyYnKSopGR8t" +
  "MC0oMCUoKSj/2wBDAQcHBwoIChMKChMoGhYaKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCj/wAAR" +
  "CAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAb/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAA" +
  "Bgf/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCXAUUYf//Z";

let folders, headless, browser, page, port, pageUrl;
const consoleLines = [];
const streamRequests = [];

async function invokeOk(cmd, args = {}) {
  const reply = await headless.invoke(cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply)}`);
  return reply.value;
}

function orientation(alpha, beta, gamma) {
  return page.evaluate(
    ([a, b, g]) =>
      window.dispatchEvent(new DeviceOrientationEvent("deviceorientationabsolute", { alpha: a, beta: b, gamma: g, absolute: true })),
    [alpha, beta, gamma],
  );
}

before(async () => {
  folders = freshFolders();
  headless = await Headless.start(folders.env);
  port = await freePort();
  const started = await invokeOk("phone_pilot_start", { port });
  assert.equal(started.port, port);
  const token = new URL(started.url).searchParams.get("token");
  assert.match(token, /^[A-Za-z0-9_-]{32}$/);
  browser = await chromium.launch({
    executablePath: process.env.TARNIS_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
  });
  // The pilot's certificate is self-signed, as a phone sees it on the local network.
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 844, height: 390 } });
  context.setDefaultTimeout(STEP_MS);
  page = await context.newPage();
  watchPage(page, consoleLines);
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === "/stream") streamRequests.push(Date.now());
  });
  pageUrl = `https://127.0.0.1:${port}/?token=${token}`;
  await page.goto(pageUrl);
  await page.click("#startBtn");
  await page.locator("#startOverlay").waitFor({ state: "hidden" });
});

after(() => endRun({ shot: [page, "phone-pilot.png"], browser, programs: [headless], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, lines: consoleLines }));

test("frames from the page reach phone_pilot_poll with a normalised pose", async () => {
  // Turning 30° about the vertical axis from the recentred reading moves the pose by 30°. The page takes its
  // own first baseline on a timer after the first reading, which may fire after any later reading; each try
  // therefore recentres on the 10° reading itself and then turns, so the tries agree once that timer is done.
  await orientation(10, 90, 0);
  await eventually(async () => (await invokeOk("phone_pilot_poll")).frame?.trackingState === "normal", STEP_MS, "a frame with a sensor");
  const turned = await eventually(
    async () => {
      await page.evaluate(() => {
        const turn = (alpha) =>
          window.dispatchEvent(new DeviceOrientationEvent("deviceorientationabsolute", { alpha, beta: 90, gamma: 0, absolute: true }));
        turn(10);
        document.getElementById("recenterBtn").click();
        turn(40);
      });
      const poll = await invokeOk("phone_pilot_poll");
      const { yaw, pitch, roll } = poll.frame;
      return Math.abs(Math.hypot(yaw, pitch, roll) - 30) < 0.5 ? poll : null;
    },
    STEP_MS,
    "a pose turned by 30°",
  );
  assert.equal(turned.connected, true);
  assert.match(turned.sessionId, /^p-[0-9a-z]+$/);
  for (const angle of [turned.frame.yaw, turned.frame.pitch, turned.frame.roll]) assert.ok(angle >= -180 && angle <= 180);
  assert.equal(turned.frame.moveScale, 7.5);

  // The joystick by mouse: 120 px to the right is full deflection to the right.
  const zone = await page.locator("#leftZone").boundingBox();
  const x = zone.x + zone.width / 2;
  const y = zone.y + zone.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 120, y, { steps: 4 });
  const moved = await eventually(
    async () => {
      const poll = await invokeOk("phone_pilot_poll");
      return poll.frame.position[0] === 1 ? poll : null;
    },
    STEP_MS,
    "the stick's deflection in a frame",
  );
  assert.equal(moved.frame.position[1], 0);
  assert.equal(Math.abs(moved.frame.position[2]), 0);
  await page.mouse.up();
  await eventually(async () => (await invokeOk("phone_pilot_poll")).frame.position[0] === 0, STEP_MS, "the stick released");
});

test("the page and the frames it posts go over HTTP/2", async () => {
  const protocols = await page.evaluate(() => ({
    page: performance.getEntriesByType("navigation")[0].nextHopProtocol,
    frames: performance
      .getEntriesByType("resource")
      .filter((entry) => new URL(entry.name).pathname === "/api/frame")
      .map((entry) => entry.nextHopProtocol),
  }));
  assert.equal(protocols.page, "h2");
  assert.ok(protocols.frames.length > 0, "no frame posted yet");
  assert.ok(protocols.frames.every((protocol) => protocol === "h2"), protocols.frames.join());
});

test("the record button raises a command; the desktop's acknowledged state shows on the button", async () => {
  await page.click("#recBtn");
  const raised = await eventually(
    async () => {
      const poll = await invokeOk("phone_pilot_poll");
      return poll.recording.command ? poll.recording : null;
    },
    STEP_MS,
    "the recording command",
  );
  assert.equal(raised.command.action, "start");
  // The button's label and look, read at one moment.
  const button = () =>
    page.evaluate(() => {
      const recBtn = document.getElementById("recBtn");
      return { label: document.getElementById("recLabel").textContent, look: recBtn.className, busy: recBtn.disabled };
    });
  // The desktop has not started yet: once the button has its answer, the state poll turns it back.
  await eventually(
    async () => {
      const now = await button();
      return !now.busy && now.label === "待命中" && now.look === "";
    },
    STEP_MS,
    "the button turned back to 待命中 by the state poll",
  );
  await invokeOk("phone_pilot_ack_recording", { seq: raised.commandSeq, recState: "recording", recStatus: "Recording…" });
  await eventually(
    async () => {
      const now = await button();
      return now.label === "● 录制中" && now.look === "recording";
    },
    STEP_MS,
    "the button showing the acknowledged recording",
  );
  assert.equal((await invokeOk("phone_pilot_poll")).recording.command, null);
});

test("a preview pushed while the page watches appears", async () => {
  await eventually(async () => (await invokeOk("phone_pilot_viewer_count")) >= 1, STEP_MS, "the page watching the stream");
  await eventually(
    async () => {
      await invokeOk("phone_pilot_push_preview", { jpegDataUrl: `data:image/jpeg;base64,${PREVIEW_JPEG}` });
      return page.evaluate(() => {
        const image = document.getElementById("preview");
        return image.classList.contains("visible") && image.naturalWidth === 16;
      });
    },
    STEP_MS,
    "the preview shown",
  );
});

test("the status turns red 3000 ms after the last answered frame, not on one failed post, and a frame without an answer is given up", async () => {
  // A page of its own on a paused fake clock, whose frame posts the test answers one by one (the page itself
  // comes from the pilot; nothing else of this page reaches it).
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 844, height: 390 } });
  context.setDefaultTimeout(STEP_MS);
  const clocked = await context.newPage();
  const lines = [];
  watchPage(clocked, lines, "clocked");
  const posts = [];
  await clocked.route(
    (url) => url.pathname !== "/",
    (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path === "/api/frame") posts.push(route);
      else if (path === "/api/state") route.fulfill({ json: { recording: { state: "idle" } } });
      else route.abort();
    },
  );
  // Paused before the page loads: however long a loaded machine takes to load it, its clock has not moved.
  const start = new Date("2026-01-01T08:00:00Z");
  await clocked.clock.install({ time: start });
  await clocked.clock.pauseAt(new Date(start.getTime() + 1000));
  await clocked.goto(pageUrl);
  await clocked.click("#startBtn");

  // The next frame post, the clock moved on a millisecond at a time until the page sends it.
  const nextPost = async () => {
    await eventually(async () => posts.length > 0 || (await clocked.clock.runFor(1), false), STEP_MS, "the next frame post", lines);
    return posts.shift();
  };
  const answer = (route) => route.fulfill({ json: { ok: true } });
  const now = () => clocked.evaluate(() => performance.now());
  const shown = () =>
    clocked.evaluate(() => ({ green: document.getElementById("light").classList.contains("on"), text: document.getElementById("status").textContent }));
  const turn = () =>
    clocked.evaluate(() =>
      window.dispatchEvent(new DeviceOrientationEvent("deviceorientationabsolute", { alpha: 0, beta: 90, gamma: 0, absolute: true })),
    );
  const connected = { green: true, text: "已连接" };

  await turn();
  await answer(await nextPost());
  await clocked.locator("#status", { hasText: "已连接" }).waitFor();
  // One failed post between successes leaves it green.
  await (await nextPost()).fulfill({ status: 500, body: "" });
  const third = await nextPost(); // posted again: the failure is behind the page
  assert.deepEqual(await shown(), connected);
  await answer(third);
  await answer(await nextPost());
  // The post after the last answered one never gets its answer. It went out a tick (16 ms) after that answer.
  const unanswered = await nextPost();
  const lastOk = unanswered.request().postDataJSON().clientTime - 16;
  await clocked.clock.runFor(lastOk + 2999 - (await now()));
  assert.deepEqual(await shown(), connected);
  await clocked.clock.runFor(1);
  assert.deepEqual(await shown(), { green: false, text: "重连中…" });
  // It is given up within a few seconds and the loop goes on: the next post is answered, and it is green again.
  await clocked.clock.runFor(1100);
  await turn();
  await answer(await nextPost());
  await clocked.locator("#status", { hasText: "已连接" }).waitFor();
  assert.equal((await shown()).green, true);
  assert.equal(lines.filter((line) => line.includes("page error")).length, 0, lines.join("\n"));
  await context.close();
});

test("a state poll asked before the record button's answer does not turn the button back", async () => {
  // A page of its own on a paused clock (no request is given up meanwhile), whose requests the test answers.
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 844, height: 390 } });
  context.setDefaultTimeout(STEP_MS);
  const held = await context.newPage();
  const lines = [];
  watchPage(held, lines, "held");
  const polls = [];
  const presses = [];
  await held.route(
    (url) => url.pathname !== "/",
    (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path === "/api/state") polls.push(route);
      else if (path === "/api/recording") presses.push(route);
      else route.fulfill({ json: { ok: true } });
    },
  );
  const start = new Date("2026-01-01T08:00:00Z");
  await held.clock.install({ time: start });
  await held.clock.pauseAt(new Date(start.getTime() + 1000));
  await held.goto(pageUrl);
  await held.click("#startBtn");
  await eventually(() => polls.length === 1, STEP_MS, "the first state poll", lines);
  const older = polls.shift();
  await held.click("#recBtn");
  await eventually(() => presses.length === 1, STEP_MS, "the record press", lines);
  await presses.shift().fulfill({ json: { ok: true } });
  await held.locator("#recLabel", { hasText: "● 录制中" }).waitFor();
  // The poll asked before the press answers with the older state; the next poll shows it was read.
  await older.fulfill({ json: { recording: { state: "idle" } } });
  await eventually(async () => polls.length > 0 || (await held.clock.runFor(100), false), STEP_MS, "the next state poll", lines);
  const button = await held.evaluate(() => ({
    label: document.getElementById("recLabel").textContent,
    look: document.getElementById("recBtn").className,
  }));
  assert.deepEqual(button, { label: "● 录制中", look: "recording" });
  await context.close();
});

test("a restart with a new token ends the pairing and the preview stops reconnecting", async () => {
  await invokeOk("phone_pilot_stop");
  const restarted = await invokeOk("phone_pilot_start", { port });
  assert.equal(restarted.port, port);
  await page.locator("#status", { hasText: "配对失效" }).waitFor();
  assert.equal(await page.locator("#startBtn").isDisabled(), true);
  assert.equal(await page.evaluate(() => sessionStorage.getItem("pp_token")), null);
  const streamsBefore = streamRequests.length;
  await page.waitForTimeout(4000);
  assert.equal(streamRequests.length, streamsBefore, "the page connected the preview again");
  assert.equal(await invokeOk("phone_pilot_viewer_count"), 0);
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});
