// What failures say, in Chromium against tarnis-headless and in the real window: where the words of a
// failure are fixed (a prefix and the command's own text), the page shows exactly those; a reason the
// plain-words table does not know is shown as it came; the writing service with the relay gone says the
// connection was lost at once. The program runs without its sidecars, so the sidecar desks fail to open (in
// browser mode they say they open in the desktop program);
// the Downloads folder is a file, so saving a download fails. A canvas node whose road to the relay breaks
// (the connection dropped, a gateway's HTML page) says so in plain Chinese, its raw reason in the log.

import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  Headless,
  IMAGE_ROUTE,
  STEP_MS,
  addNode,
  browserFailure,
  buildDir,
  createProject,
  endRun,
  eventually,
  freshFolders,
  keepFailure,
  keepToasts,
  openDeskWindow,
  openMainPage,
  playwrightSteps,
  relayControl,
  signIn,
  startFakeRelay,
} from "./programs.mjs";
import { step } from "./road/scenario.mjs";
import { startWindowRun, windowRunMissing } from "./road/window.mjs";

// The steps below run in a page (the real window's driver takes them by name; Chromium evaluates them),
// each with one argument.

// What a command's rejection says (null when it succeeds).
function failureOf([cmd, args]) {
  return window.__TARNIS__.core.invoke(cmd, args).then(
    () => null,
    (error) => (typeof error === "string" ? error : (error?.message ?? String(error))),
  );
}

// A message from a desk page to its own window, as the desk's code posts it to the host bridge.
function postToSelf({ type, payload }) {
  window.postMessage({ type, payload }, location.origin);
  return true;
}

// A click on a download link in a desk page, as the desk's code makes one.
function clickDownload([href, name]) {
  const link = Object.assign(document.createElement("a"), { href, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  return true;
}

function toastsKept() {
  return window.__e2eToasts ?? [];
}

const BAD_BASE64 = "@@@@";
const CAPTURE = { type: "plotvue:director-desk-captures-sent", payload: { captures: [{ dataUrl: `data:image/png;base64,${BAD_BASE64}`, fileName: "坏.png" }] } };
const SCREENSHOT_ARGS = { projectId: "default", base64: BAD_BASE64, fileName: "坏.png", mimeType: "image/png" };
const JSON_LINK = "data:application/json;base64,e30=";

// The places whose failure words are fixed: the desk, what makes it fail, the command that fails there
// with its arguments, and the words in front of the command's text.
const DESK_PLACES = [
  { label: "director-desk-6", path: "/desk6/index.html", prefix: "[总导演台] 发送失败：", post: CAPTURE, command: ["save_director_screenshot", SCREENSHOT_ARGS] },
  { label: "sorn-director", path: "/sorn/storyboard/index.html", prefix: "[墨笺导演台] 发送失败：", post: CAPTURE, command: ["save_director_screenshot", SCREENSHOT_ARGS] },
  { label: "director-desk-3d", path: "/director-desk/index.html", prefix: "[3D导演台] 截图保存失败: ", post: CAPTURE, command: ["save_director_screenshot", SCREENSHOT_ARGS] },
  {
    label: "director-desk-6",
    path: "/desk6/index.html",
    prefix: "视频保存失败：",
    post: { type: "plotvue:director-desk-video-sent", payload: { dataUrl: `data:video/mp4;base64,${BAD_BASE64}`, fileName: "坏.mp4", mimeType: "video/mp4" } },
    command: ["save_director_recording", { projectId: "default", base64: BAD_BASE64, fileName: "坏.mp4", mimeType: "video/mp4", sceneId: null, sceneName: null, cameraName: null, stageName: null }],
  },
  {
    label: "director-desk-6",
    path: "/desk6/index.html",
    prefix: "[总导演台] 没保存成功：",
    download: [JSON_LINK, "坏.json"],
    command: ["save_image_source_to_downloads", { source: JSON_LINK, suggestedFileName: "坏.json" }],
  },
];

const MAIN_PLACES = [
  { entry: "配音台", title: "配音台", command: ["open_voice_studio", { sessionId: "", brand: "", comfyUrl: "", indexttsUrl: "", indexttsEnabled: false }] },
  { entry: "AI 导演台", title: "AI 导演台", command: ["open_tarnis_director", { sessionId: "", brand: "" }] },
];

const oneLine = (text) => text.replace(/\s+/g, " ").trim();

async function fromChooser(main, entry) {
  await main.click('[data-testid="title-bar"] button', { text: "导演台", exact: true });
  await main.click('[data-testid="title-bar"] li button', { text: entry });
}

/**
 * The scenario both runs share. `run.main` is the main page's steps; `run.desk(label, path)` opens a desk
 * window and gives its steps with `failureOf`, `postToSelf`, `clickDownload`, `keepToasts` and `toasts`.
 */
async function failureTexts(run) {
  const { main } = run;
  await step(run, "sign in", () => signIn(main));

  await step(run, "each desk place shows its words and the command's own text", async () => {
    const desks = new Map();
    for (const place of DESK_PLACES) {
      if (!desks.has(place.label)) {
        const desk = await run.desk(place.label, place.path);
        await desk.waitFor('html[data-host-bridge="connected"]');
        await desk.keepToasts();
        desks.set(place.label, desk);
      }
      const desk = desks.get(place.label);
      const reason = await desk.failureOf(place.command);
      assert.ok(reason, `${place.command[0]} was meant to fail`);
      if (place.post) await desk.postToSelf(place.post);
      else await desk.clickDownload(place.download);
      const expected = place.prefix + reason;
      await eventually(
        async () => (await desk.toasts()).some((toast) => toast.kind === "failure" && toast.text === expected),
        STEP_MS,
        `the toast "${expected}" in ${place.label}; shown: ${JSON.stringify(await desk.toasts())}`,
      );
    }
  });

  // Browser mode starts no sidecar: the desks say they open in the desktop program instead.
  await step(run, "the sidecar desks' failures show the command's message under their titles", async () => {
    for (const place of MAIN_PLACES) {
      const reason = run.browserMode ? `${place.entry}只在桌面程序里打开` : await main.failureOf(place.command);
      assert.ok(reason, `${place.command[0]} was meant to fail`);
      await fromChooser(main, place.entry);
      await main.waitFor(`[role="dialog"][aria-label="${place.title}"]`, { text: oneLine(reason) });
      await main.click(`[role="dialog"][aria-label="${place.title}"] button`, { text: "知道了", exact: true });
      await main.waitFor(`[role="dialog"][aria-label="${place.title}"]`, { state: "detached" });
    }
  });

  await step(run, "a reason the plain-words table does not know is shown as it came", async () => {
    await createProject(main, "失败的说法");
    await addNode(main, "uploadNode");
    const node = '[data-node-type="uploadNode"]';
    await main.fill(`${node} input[aria-label="图片地址"]`, "data:text/plain,abc");
    await main.click(`${node} button`, { text: "OK", exact: true });
    const reason = await main.failureOf(["prepare_node_image_source", { source: "data:text/plain,abc", maxPreviewDimension: 512, projectRoot: null, projectId: "x" }]);
    await main.waitFor(`${node} [role="alert"]`, { text: `没能完成这一步：${reason}` });
  });
}

/**
 * An image node whose road to the relay breaks, in browser mode: the node says it in plain Chinese, never
 * the HTTP client's English or the gateway's page, and the program's log keeps what came.
 */
async function brokenRelayRoad(run, relay, headless) {
  const { main } = run;
  const node = '[data-node-type="imageNode"]';
  await step(run, "an image node to generate with", async () => {
    await addNode(main, "imageNode");
    await main.fill(`${node} textarea[aria-label="提示词"]`, "雨夜小巷");
  });
  const cases = [
    { how: "hang-up", said: "中转服务没有正常答复（连接中途断了）：请稍后再试", logged: "Empty reply from server" },
    { how: "gateway-page", said: "中转服务暂时没有正常答复（HTTP 502）：请稍后再试", logged: "<title>502 Bad Gateway</title>" },
  ];
  for (const { how, said, logged } of cases) {
    await step(run, `the relay's road fails with ${how}: the node says it in plain words`, async () => {
      await relayControl(relay, "fail", { path: IMAGE_ROUTE, how });
      await main.click(`${node} button`, { text: "生成", exact: true });
      await main.waitFor(`${node} [role="alert"]`, { text: `失败：${said}`, exact: true });
      await eventually(() => headless.stderr.includes(logged), STEP_MS, `"${logged}" in the program's log`);
    });
  }
  await relayControl(relay, "mend", { path: IMAGE_ROUTE });
}

/** The writing service asked with the relay stopped: the page says the connection was lost, within seconds. */
async function writingWithoutRelay(run, relay) {
  const { main } = run;
  await step(run, "a script project to write in", async () => {
    await main.click('[data-panel="scriptWorkspace"]');
    await main.fill('[data-testid="script-name"]', "断线");
    await main.click('[data-testid="script-create"]');
    await main.click('[data-script="断线"] button');
  });
  await step(run, "AI 写作 with the relay stopped says the connection was lost", async () => {
    relay.stop();
    await main.click('[data-testid="script-panel"] button', { text: "AI 写作", exact: true });
    // The connection is refused at once: the answer may not wait for any time-out.
    await main.waitFor('[role="dialog"]', { text: "和服务的连接断了", timeout: 8_000 });
  });
}

test("failure texts in Chromium against tarnis-headless", async (t) => {
  if (!existsSync(join(buildDir, "fake-relay"))) return t.skip("needs the fake relay in the build");
  const folders = freshFolders();
  writeFileSync(join(folders.env.HOME, "Downloads"), "a file where the Downloads folder must go");
  const relay = await startFakeRelay(folders.env);
  const headless = await Headless.start(folders.env, ["--relay-url", relay.url]);
  const lines = [];
  const { context, page } = await openMainPage(headless, folders.profile, lines);
  const withPageSteps = (tab) => ({
    ...playwrightSteps(tab),
    failureOf: (arg) => tab.evaluate(failureOf, arg),
    postToSelf: (arg) => tab.evaluate(postToSelf, arg),
    clickDownload: (arg) => tab.evaluate(clickDownload, arg),
    keepToasts: () => tab.evaluate(keepToasts),
    toasts: () => tab.evaluate(toastsKept),
  });
  const run = {
    browserMode: true,
    main: withPageSteps(page),
    desk: async (label, path) => withPageSteps(await openDeskWindow(page, headless, path, lines, { label })),
    failure: async (name) => {
      const kept = await keepFailure(`browser ${name}`, browserFailure({ page, headless, relay, lines }));
      return `${kept}\n--- back end ---\n${headless.stderr.slice(-20_000)}\n--- pages ---\n${lines.join("\n")}`;
    },
  };
  try {
    await failureTexts(run);
    await brokenRelayRoad(run, relay, headless);
    await writingWithoutRelay(run, relay);
  } finally {
    await endRun({ shot: [page, "failure-texts.png"], browser: context, programs: [headless, relay], lines });
  }
});

test("failure texts in the real window", async (t) => {
  const missing = windowRunMissing();
  if (missing) return t.skip(missing);
  const folders = freshFolders();
  writeFileSync(join(folders.env.HOME, "Downloads"), "a file where the Downloads folder must go");
  const relay = await startFakeRelay(folders.env);
  const extraSteps = { failureOf, postToSelf, clickDownload, keepToasts, toasts: toastsKept };
  const program = await startWindowRun({ folders, relayUrl: relay.url, extraSteps });
  const { driver } = program;
  const stepsOf = (label) => ({
    ...driver.steps(label),
    ...Object.fromEntries(Object.keys(extraSteps).map((name) => [name, (arg) => driver.run(label, name, [arg])])),
  });
  const run = {
    main: stepsOf("main"),
    async desk(label, path) {
      await this.main.invoke("plugin:webview|create_webview_window", { options: { label, url: path, title: label, width: 1400, height: 900 } });
      await eventually(() => driver.seen.has(label), STEP_MS, `the driver in window ${label}`);
      return stepsOf(label);
    },
    failure: (name) => program.failure(`window ${name}`),
  };
  try {
    await eventually(() => driver.seen.has("main"), 120_000, "the main page's driver");
    await failureTexts(run);
    await writingWithoutRelay(run, relay);
  } finally {
    await program.stop();
    relay.stop();
  }
});
