// A Jimeng generation from the main application against the stand-in tool (build/fake-dreamina) installed
// in the run's data folder: the quote shown for approval, a refused price submitting nothing, and an
// accepted one running through to the download, its node placed on the canvas and saved with the project.
// The source image comes from a node of a project written to the store before the page starts; it is
// uploaded once for both generations. That image is then upscaled (专业, 4K, detail 50) by an upscale whose
// wait runs out and is followed to its end; a further generation stops for approval and is given up, and
// is not picked up again when the project opens anew. In a run of its own, with the relay listing the
// stand-in tool as the Jimeng release and nothing installed, the panel installs that release by its version.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  brokenWords,
  browserFailure,
  buildDir,
  closeLeftOpen,
  endRun,
  ensureSignedIn,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  recordCalls,
  recordedCalls,
  savedProject,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page, jimengRoot, sourceImage;
const PROJECT_ID = "jimeng-e2e-project";
const RESOURCE_ID = "5d0c7a3e-0f1b-4c2d-9e8f-a1b2c3d4e5f6";
// A 1 × 1 PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const consoleLines = [];
const ok = (data) => JSON.stringify({ ok: true, data });
const failing = (error, extra = {}) => JSON.stringify({ ok: false, error, ...extra });
const rule = (prefix, data) => ({ prefix, stdout: ok(data) });
// What every run of the stand-in answers: signed in, the project's canvas, the source image's upload.
const BASE_RULES = [
  rule(["auth", "status"], { loggedIn: true }),
  rule(["auth", "account"], { nickname: "e2e" }),
  rule(["canvas", "create"], { projectId: "canvas-e2e" }),
  rule(["resource", "upload"], { resourceId: RESOURCE_ID }),
];

/** The stand-in's answers from now on, its counts of used answers started afresh. */
function script(rules) {
  writeFileSync(join(jimengRoot, "state", "script.json"), JSON.stringify({ rules: [...BASE_RULES, ...rules] }));
  rmSync(join(jimengRoot, "state", "script-counts.json"), { force: true });
}

before(async () => {
  folders = freshFolders();
  jimengRoot = join(folders.env.XDG_DATA_HOME, "com.tarnis.copilot", "tarnis", "jimeng");
  if (existsSync(join(buildDir, "fake-dreamina"))) {
    mkdirSync(join(jimengRoot, "bin"), { recursive: true });
    mkdirSync(join(jimengRoot, "state"), { recursive: true });
    copyFileSync(join(buildDir, "fake-dreamina"), join(jimengRoot, "bin", "dreamina-canvas"));
    chmodSync(join(jimengRoot, "bin", "dreamina-canvas"), 0o755);
    script([
      rule(["node", "create"], { nodeId: "n-e2e" }),
      rule(["node", "quote"], { items: [{ nodeId: "n-e2e", price: 3 }], total: 3, requiresConfirmation: true }),
      rule(["node", "confirm"], { creditConfirmationToken: "tok-e2e" }),
      rule(["node", "run"], { status: "submitted" }),
      rule(["operation", "wait"], { status: "succeeded", resourceIds: ["r-e2e"] }),
      { prefix: ["resource", "download"], stdout: ok({}), output: "PNG", outputName: "r-e2e.png" },
    ]);
  }
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  sourceImage = join(folders.root, "source.png");
  writeFileSync(sourceImage, Buffer.from(PNG, "base64"));
  const now = Date.now();
  await headless.invoke("upsert_project_record", {
    record: {
      id: PROJECT_ID,
      name: "即梦项目",
      createdAt: now,
      updatedAt: now,
      nodeCount: 1,
      rootPath: null,
      category: null,
      scriptProjectName: null,
      scriptProjectDir: null,
      comicProjectName: null,
      comicProjectDir: null,
      nodesJson: JSON.stringify([
        { id: "source-node", type: "uploadNode", position: { x: 80, y: 80 }, data: { imageUrl: sourceImage, previewImageUrl: sourceImage } },
      ]),
      edgesJson: "[]",
      viewportJson: JSON.stringify({ x: 0, y: 0, zoom: 1 }),
      historyJson: JSON.stringify({ past: [], future: [], imagePool: [] }),
    },
  });
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(() => endRun({ browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

const ledgerRecord = (submitId) => {
  const path = join(jimengRoot, "submits.json");
  return existsSync(path) ? JSON.parse(readFileSync(path, "utf8")).submits?.[submitId] : undefined;
};
const ready = async (t) => {
  if (relay && existsSync(join(jimengRoot, "bin", "dreamina-canvas")) && (await headless.has("jimeng_run"))) return true;
  t.skip("this build has no relay, stand-in tool or Jimeng commands");
  return false;
};
const optionAfter = (args, name) => args[args.indexOf(name) + 1];

const toolCalls = () => {
  const log = join(jimengRoot, "state", "calls.jsonl");
  return existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").map((line) => JSON.parse(line).args) : [];
};

test("a Jimeng generation asks for the price, submits nothing when refused, and downloads when accepted", async (t) => {
  if (!(await ready(t))) return;
  await ensureSignedIn(playwrightSteps(page));
  await page.locator(`[data-project-id="${PROJECT_ID}"] button`).first().click();
  await page.locator('[data-node-type="uploadNode"]').waitFor();

  await page.locator('[data-panel="jimeng"]').click();
  const panel = page.getByTestId("jimeng-panel");
  await panel.locator('[data-logged-in="true"]').waitFor();
  // The account by its name, never as the tool wrote it.
  assert.equal(await panel.getByTestId("jimeng-account").innerText(), "已登录：e2e");
  await panel.getByTestId("jimeng-source").selectOption("source-node");
  await panel.getByTestId("jimeng-prompt").fill("雪夜里的灯");

  await panel.getByTestId("jimeng-generate").click();
  await panel.getByTestId("jimeng-quote").getByRole("button", { name: "取消" }).click();
  await page.getByRole("dialog").getByText("已取消（未提交、未扣费）").waitFor();
  await page.keyboard.press("Escape");
  assert.equal(toolCalls().filter((args) => args[0] === "node" && args[1] === "run").length, 0);
  assert.equal(await page.locator('[data-node-type="imageNode"]').count(), 0, "a refused generation places no node");

  await panel.getByTestId("jimeng-generate").click();
  const quote = panel.getByTestId("jimeng-quote");
  // The price names the item by its title, not by the tool's node.
  await quote.locator('[data-node-id="n-e2e"]').waitFor();
  assert.equal(await quote.locator('[data-node-id="n-e2e"]').innerText(), "雪夜里的灯: 3");
  // The panel speaks the user's language: what it makes, and how far the chain is while the price waits.
  assert.deepEqual(await panel.getByTestId("jimeng-kind").locator("option").allInnerTexts(), ["图片", "视频", "音频"]);
  assert.equal((await panel.getByTestId("jimeng-generate").innerText()).trim(), "正在报价…");
  await quote.getByRole("button", { name: "确认" }).click();
  // The finished run shows the picture it downloaded.
  await panel.getByTestId("jimeng-output").locator('img[data-file$="r-e2e.png"]').waitFor();
  assert.equal((await panel.getByTestId("jimeng-output").innerText()).trim(), "生成完成");

  const steps = toolCalls().map((args) => `${args[0]} ${args[1]}`);
  const order = ["canvas create", "resource upload", "node create", "node quote", "node confirm", "node run", "operation wait", "resource download"];
  let at = -1;
  for (const step of order) {
    const next = steps.indexOf(step, at + 1);
    assert.ok(next > at, `${step} after the earlier steps in ${steps.join(", ")}`);
    at = next;
  }
  // The source went up once for both generations, and each node creation names it.
  const uploads = toolCalls().filter((args) => args[0] === "resource" && args[1] === "upload");
  assert.equal(uploads.length, 1, steps.join(", "));
  assert.ok(uploads[0].includes(sourceImage), uploads[0].join(" "));
  const creates = toolCalls().filter((args) => args[0] === "node" && args[1] === "create");
  assert.equal(creates.length, 2);
  for (const args of creates) assert.ok(args.join(" ").includes(`--resource-id ${RESOURCE_ID}`), args.join(" "));

  // The generation is a node of the canvas, filled with the downloaded file, and saved with the project.
  await page.locator('[data-node-type="imageNode"]').waitFor();
  const saved = await savedProject(
    playwrightSteps(page),
    PROJECT_ID,
    (record) => record.nodesJson.includes('"jimengStatus":"succeeded"'),
    "the project saved with the finished Jimeng node",
  );
  const generated = JSON.parse(saved.nodesJson).find((node) => node.type === "imageNode");
  assert.equal(generated.data.prompt, "雪夜里的灯");
  assert.equal(generated.data.sourceNodeId, "source-node");
  assert.match(generated.data.jimengSubmitId, /.+/);
  assert.deepEqual(generated.data.jimengResourceIds, ["r-e2e"]);
  assert.ok(String(generated.data.imageUrl).startsWith("/"), generated.data.imageUrl);

  const ledger = JSON.parse(readFileSync(join(jimengRoot, "submits.json"), "utf8"));
  assert.match(JSON.stringify(ledger), /succeeded/);
  assert.ok(readdirSync(join(jimengRoot, "downloads"), { recursive: true }).some((name) => String(name).endsWith("r-e2e.png")));
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

test("an upscale (专业, 4K, detail 50) carries its submission, and a wait that runs out is followed to its end", async (t) => {
  if (!(await ready(t))) return;
  // The tool's own wait runs out and names the operation it leaves running; a status still running, then
  // the wait that ends it.
  script([
    {
      prefix: ["node", "upscale"],
      exit: 20,
      stdout: failing({ code: "operation.wait_timeout", class: "operation_incomplete", message: "等待超时：任务仍在进行", operationRef: "{{--submit-id}}" }),
    },
    { prefix: ["operation", "status"], sleepMs: 1500, stdout: ok({ status: "running" }) },
    rule(["operation", "wait"], { status: "succeeded", resourceIds: ["r-up"] }),
    { prefix: ["resource", "download"], stdout: ok({}), output: "PNG", outputName: "r-up.png" },
  ]);
  const panel = page.getByTestId("jimeng-panel");
  const generated = JSON.parse((await headless.invoke("get_project_record", { projectId: PROJECT_ID })).value?.nodesJson ?? "[]").find((node) => node.type === "imageNode");
  assert.ok(generated, "the first test's generation is on the canvas");
  await panel.getByTestId("jimeng-upscale-node").selectOption({ label: "雪夜里的灯" });
  await panel.getByTestId("jimeng-upscale-mode").selectOption("pro");
  await panel.getByTestId("jimeng-upscale-resolution").selectOption("4K");
  await panel.getByTestId("jimeng-upscale-detail").fill("50");
  await panel.getByTestId("jimeng-upscale-detail").press("Enter");
  await panel.getByTestId("jimeng-upscale-ceiling").fill("20");
  await panel.getByTestId("jimeng-upscale-ceiling").press("Enter");
  await panel.getByTestId("jimeng-upscale").click();
  await panel.getByTestId("jimeng-upscale-confirm").getByRole("button", { name: "确认" }).click();
  await panel.locator('[data-testid="jimeng-upscale-state"][data-state="waiting"]').waitFor();
  await panel.locator('[data-testid="jimeng-upscale-state"][data-state="done"]').waitFor();

  const calls = toolCalls();
  const upscales = calls.filter((args) => args[0] === "node" && args[1] === "upscale");
  assert.equal(upscales.length, 1, JSON.stringify(upscales));
  const [upscale] = upscales;
  const submitId = optionAfter(upscale, "--submit-id");
  assert.match(submitId, /^[0-9a-f-]{36}$/, upscale.join(" "));
  for (const [name, value] of [["--node-id", "n-e2e"], ["--mode", "pro"], ["--resolution", "4K"], ["--detail", "50"], ["--credit-ceiling", "20"]]) {
    assert.equal(optionAfter(upscale, name), value, upscale.join(" "));
  }
  // Followed under the submission the tool named: its status once, then waited for.
  const followed = calls.slice(calls.indexOf(upscale) + 1).filter((args) => args[0] === "operation").map((args) => `${args[1]} ${args[2]}`);
  assert.deepEqual(followed, [`status ${submitId}`, `wait ${submitId}`]);
  assert.equal(ledgerRecord(submitId)?.status, "succeeded");
  assert.deepEqual(ledgerRecord(submitId)?.resourceIds, ["r-up"]);

  const saved = await savedProject(
    playwrightSteps(page),
    PROJECT_ID,
    (record) => JSON.parse(record.nodesJson).some((node) => node.data.jimengSubmitId === submitId && node.data.jimengStatus === "succeeded"),
    "the project saved with the upscaled image",
  );
  const result = JSON.parse(saved.nodesJson).find((node) => node.data.jimengSubmitId === submitId);
  assert.equal(result.data.sourceNodeId, generated.id);
  assert.deepEqual(result.data.jimengUpscale, { mode: "pro", resolution: "4K", detail: 50 });
  assert.ok(String(result.data.imageUrl).startsWith("/"), result.data.imageUrl);
});

test("a run stopped for approval is noted, shows its minimum, is given up and not picked up at the next open", async (t) => {
  if (!(await ready(t))) return;
  script([
    rule(["node", "create"], { nodeId: "n-approve" }),
    rule(["node", "quote"], { items: [{ nodeId: "n-approve", price: 3 }], total: 3, requiresConfirmation: true }),
    rule(["node", "confirm"], { creditConfirmationToken: "tok-approve" }),
    {
      prefix: ["node", "run"],
      exit: 10,
      stdout: failing(
        { code: "credit.confirmation_required", class: "confirmation_required", message: "积分上限不够，需要重新批准", operationRef: "{{--submit-id}}" },
        { creditConfirmation: { minimumCreditCeiling: 30, nodeIds: ["n-approve"] } },
      ),
    },
    rule(["operation"], { status: "running" }),
  ]);
  const panel = page.getByTestId("jimeng-panel");
  await panel.getByTestId("jimeng-source").selectOption("");
  await panel.getByTestId("jimeng-prompt").fill("等批准的镜头");
  await panel.getByTestId("jimeng-generate").click();
  await panel.getByTestId("jimeng-quote").getByRole("button", { name: "确认" }).click();
  await page.getByRole("dialog").getByText(/至少 30/).waitFor();
  await page.keyboard.press("Escape");

  const node = page.locator('[data-jimeng-status="pendingApproval"]');
  await node.getByText(/至少 30/).waitFor();
  const submitId = await node.getAttribute("data-jimeng-submit");
  assert.equal(ledgerRecord(submitId)?.status, "pendingApproval");
  await panel.getByTestId("jimeng-unfinished").locator(`[data-submit-id="${submitId}"][data-status="pendingApproval"]`).waitFor();

  await node.getByRole("button", { name: "放弃" }).click();
  await page.locator(`[data-jimeng-submit="${submitId}"][data-jimeng-status="canceled"]`).waitFor();
  assert.equal(ledgerRecord(submitId)?.status, "canceled");
  // Given up on its node, it leaves the panel's list of unfinished submissions at once.
  await panel.getByTestId("jimeng-unfinished").locator(`[data-submit-id="${submitId}"]`).waitFor({ state: "detached" });
  await savedProject(
    playwrightSteps(page),
    PROJECT_ID,
    (record) => JSON.parse(record.nodesJson).some((each) => each.data.jimengSubmitId === submitId && each.data.jimengStatus === "canceled"),
    "the project saved with the given-up node",
  );

  // Opened anew: the node still given up, nothing asked about its submission, none listed unfinished.
  await page.reload();
  await ensureSignedIn(playwrightSteps(page));
  await page.locator(`[data-project-id="${PROJECT_ID}"] button`).first().click();
  await page.locator(`[data-jimeng-submit="${submitId}"][data-jimeng-status="canceled"]`).waitFor();
  await page.locator('[data-panel="jimeng"]').click();
  const list = page.getByTestId("jimeng-panel").locator('[data-testid="jimeng-unfinished"][data-loaded="true"]');
  await list.waitFor();
  assert.equal(await list.locator(`[data-submit-id="${submitId}"]`).count(), 0);
  assert.deepEqual(toolCalls().filter((args) => args[0] === "operation" && args.includes(submitId)), []);
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

test("the Jimeng panel installs the release the relay lists, by its version", async (t) => {
  const release = join(buildDir, "fake-dreamina");
  if (!existsSync(release)) return t.skip("this build has no stand-in tool to list as the release");
  // The fake relay lists the file it is handed as this version.
  const listed = "1.0.0";
  const own = freshFolders();
  const lines = [];
  const { relay: ownRelay, headless: ownHeadless } = await startRelayAndHeadless(own.env, ["--jimeng-release", release]);
  let browser;
  t.after(() => endRun({ browser, programs: [ownHeadless, ownRelay], lines }));
  if (!ownRelay || !(await ownHeadless.has("jimeng_cli_status"))) return t.skip("this build has no relay or Jimeng commands");
  const opened = await openMainPage(ownHeadless, own.profile, lines, { prepare: recordCalls });
  browser = opened.context;
  const ownPage = opened.page;
  await ensureSignedIn(playwrightSteps(ownPage));

  await ownPage.locator('[data-panel="jimeng"]').click();
  const panel = ownPage.getByTestId("jimeng-panel");
  const offer = panel.getByTestId("jimeng-install");
  await offer.waitFor();
  assert.deepEqual(await brokenWords(panel), [], "the panel's words kept whole");
  assert.equal((await offer.textContent()).trim(), `安装 ${listed}`);
  await offer.click();
  await panel.locator('[data-installed="true"]').getByText(`已安装 ${listed}`).waitFor();
  await panel.locator("[data-progress]").waitFor({ state: "detached" });
  assert.equal(await offer.count(), 0, "the installed release is not offered again");

  const installs = (await recordedCalls(ownPage)).filter((call) => call.text.includes('"jimeng_cli_install"'));
  assert.equal(installs.length, 1, JSON.stringify(installs));
  assert.equal(JSON.parse(installs[0].text).payload.version, listed, installs[0].text);
  const tool = join(own.env.XDG_DATA_HOME, "com.tarnis.copilot", "tarnis", "jimeng", "bin", "dreamina-canvas");
  assert.deepEqual(readFileSync(tool), readFileSync(release));
  assert.equal(lines.filter((line) => line.startsWith("page error")).length, 0, lines.join("\n"));
});
