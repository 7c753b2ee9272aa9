// A Jimeng generation from the main application against the stand-in tool (build/fake-dreamina) installed
// in the run's data folder: the quote shown for approval, a refused price submitting nothing, and an
// accepted one running through to the download.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Headless, buildDir, freshFolders, openMainPage, startFakeRelay } from "./programs.mjs";

let folders, relay, headless, context, page, jimengRoot;
const consoleLines = [];
const ok = (data) => JSON.stringify({ ok: true, data });

before(async () => {
  folders = freshFolders();
  jimengRoot = join(folders.env.XDG_DATA_HOME, "com.tarnis.copilot", "tarnis", "jimeng");
  if (existsSync(join(buildDir, "fake-dreamina"))) {
    mkdirSync(join(jimengRoot, "bin"), { recursive: true });
    mkdirSync(join(jimengRoot, "state"), { recursive: true });
    copyFileSync(join(buildDir, "fake-dreamina"), join(jimengRoot, "bin", "dreamina-canvas"));
    chmodSync(join(jimengRoot, "bin", "dreamina-canvas"), 0o755);
    const rules = [
      [["auth", "status"], { loggedIn: true }],
      [["auth", "account"], { nickname: "e2e" }],
      [["canvas", "create"], { projectId: "canvas-e2e" }],
      [["node", "create"], { nodeId: "n-e2e" }],
      [["node", "quote"], { items: [{ nodeId: "n-e2e", price: 3 }], total: 3, requiresConfirmation: true }],
      [["node", "confirm"], { creditConfirmationToken: "tok-e2e" }],
      [["node", "run"], { status: "submitted" }],
      [["operation", "wait"], { status: "succeeded", resourceIds: ["r-e2e"] }],
    ].map(([prefix, data]) => ({ prefix, stdout: ok(data) }));
    rules.push({ prefix: ["resource", "download"], stdout: ok({}), output: "PNG", outputName: "r-e2e.png" });
    writeFileSync(join(jimengRoot, "state", "script.json"), JSON.stringify({ rules }));
  }
  relay = await startFakeRelay(folders.env);
  headless = await Headless.start(folders.env, relay ? ["--relay-url", relay.url] : []);
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(async () => {
  await context?.close();
  await headless?.stop();
  relay?.stop();
  if (process.env.TARNIS_E2E_VERBOSE) console.log(consoleLines.join("\n"));
});

const toolCalls = () => {
  const log = join(jimengRoot, "state", "calls.jsonl");
  return existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").map((line) => JSON.parse(line).args) : [];
};

test("a Jimeng generation asks for the price, submits nothing when refused, and downloads when accepted", async (t) => {
  if (!relay || !existsSync(join(jimengRoot, "bin", "dreamina-canvas")) || !(await headless.has("jimeng_run"))) {
    return t.skip("this build has no relay, stand-in tool or Jimeng commands");
  }
  await page.waitForSelector('[data-app-state="login"], [data-app-state="ready"]', { timeout: 15_000 });
  if ((await page.getAttribute("[data-app-state]", "data-app-state")) === "login") {
    await page.fill('input[name="username"]', "demo");
    await page.fill('input[name="password"]', "demo");
    await page.getByRole("button", { name: "登录", exact: true }).click();
  }
  await page.waitForSelector('[data-app-state="ready"]', { timeout: 15_000 });
  await page.getByRole("button", { name: "新建项目" }).click();
  await page.fill('input[name="project-name"]', "即梦项目");
  await page.keyboard.press("Enter");
  await page.locator("[data-project-id]", { hasText: "即梦项目" }).waitFor();

  await page.locator('[data-panel="jimeng"]').click();
  const panel = page.getByTestId("jimeng-panel");
  await panel.locator('[data-logged-in="true"]').waitFor({ timeout: 20_000 });
  await panel.getByTestId("jimeng-prompt").fill("雪夜里的灯");

  await panel.getByTestId("jimeng-generate").click();
  await panel.getByTestId("jimeng-quote").getByRole("button", { name: "取消" }).click();
  await page.getByRole("dialog").getByText("已取消（未提交、未扣费）").waitFor();
  await page.keyboard.press("Escape");
  assert.equal(toolCalls().filter((args) => args[0] === "node" && args[1] === "run").length, 0);

  await panel.getByTestId("jimeng-generate").click();
  const quote = panel.getByTestId("jimeng-quote");
  await quote.getByText("3", { exact: false }).first().waitFor();
  await quote.getByRole("button", { name: "确认" }).click();
  await panel.getByTestId("jimeng-output").getByText(/r-e2e/).first().waitFor({ timeout: 30_000 });

  const steps = toolCalls().map((args) => `${args[0]} ${args[1]}`);
  const order = ["canvas create", "node create", "node quote", "node confirm", "node run", "operation wait", "resource download"];
  let at = -1;
  for (const step of order) {
    const next = steps.indexOf(step, at + 1);
    assert.ok(next > at, `${step} after the earlier steps in ${steps.join(", ")}`);
    at = next;
  }
  const ledger = JSON.parse(readFileSync(join(jimengRoot, "submits.json"), "utf8"));
  assert.match(JSON.stringify(ledger), /succeeded/);
  assert.ok(readdirSync(join(jimengRoot, "downloads"), { recursive: true }).some((name) => String(name).endsWith("r-e2e.png")));
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});
