// The main application's account, settings, dialogs and undo in headless Chromium against tarnis-headless
// and the fake relay: keys in dialogs, the diagnostic report of 设置 → 关于, and undo and redo across a
// reload.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  STEP_MS,
  browserFailure,
  closeLeftOpen,
  endRun,
  ensureSignedIn,
  eventually,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page;
const consoleLines = [];

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(() => endRun({ browser: context, programs: [headless, relay], lines: consoleLines }));
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

async function signedIn(t) {
  if (!relay || !(await headless.has("login"))) {
    t.skip("this build has no relay sign-in");
    return false;
  }
  await ensureSignedIn(playwrightSteps(page));
  return true;
}

test("the sign-in page switches to registration and password reset and back", async () => {
  await page.waitForSelector('[data-app-state="login"]');
  await page.getByRole("button", { name: "注册", exact: true }).click();
  await page.waitForSelector('[data-mode="register"] input[name="email-code"]');
  await page.getByRole("button", { name: "返回登录" }).click();
  await page.getByRole("button", { name: "忘记密码" }).click();
  await page.waitForSelector('[data-mode="reset"] input[name="email"]');
  await page.getByRole("button", { name: "返回登录" }).click();
  await page.waitForSelector('[data-mode="signIn"]');
  if (!relay) return;
  // A refused sign-in says why in plain words, not in the relay's.
  await page.fill('input[name="username"]', "demo");
  await page.fill('input[name="password"]', "not the password");
  await page.getByRole("button", { name: "登录", exact: true }).click();
  const refused = page.getByRole("alert").filter({ hasText: "登录失败" });
  await refused.waitFor();
  assert.equal(await refused.innerText(), "登录失败：用户名或密码不对");
});

test("settings open from the title bar and Escape closes them", async (t) => {
  if (!(await signedIn(t))) return;
  await page.getByTestId("open-settings").click();
  const dialog = page.getByTestId("settings-dialog");
  await dialog.waitFor();
  for (const tab of ["models", "comfy", "templates", "usage", "about", "general"]) {
    await dialog.locator(`[data-tab="${tab}"]`).click();
  }
  // Each choice is named by what it is, its values in words.
  const channel = dialog.locator('select[name="update-channel"]');
  assert.deepEqual(await channel.locator("option").allInnerTexts(), ["稳定版", "测试版"]);
  assert.equal(await channel.inputValue(), "stable");
  assert.equal(await dialog.getByLabel("界面语言").inputValue(), "zh");
  assert.equal(await dialog.getByLabel("更新通道").inputValue(), "stable");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.equal(consoleLines.filter((line) => line.startsWith("page error")).length, 0, consoleLines.join("\n"));
});

test("设置 → 关于 saves a diagnostic report: version, system, mode, relay, sign-in and the recent log, without the session", async (t) => {
  if (!(await signedIn(t))) return;
  await page.getByTestId("open-settings").click();
  const dialog = page.getByTestId("settings-dialog");
  await dialog.locator('[data-tab="about"]').click();
  const downloaded = page.waitForEvent("download");
  await dialog.getByRole("button", { name: "保存为文本文件…" }).click();
  const file = await downloaded;
  assert.match(file.suggestedFilename(), /^诊断信息-.*\.txt$/);
  const report = readFileSync(await file.path(), "utf8");
  const version = await page.evaluate(() => window.__TARNIS__.app.getVersion());
  assert.ok(report.includes(`程序版本: ${version}`), report.slice(0, 400));
  assert.match(report, /^系统: \S.*\(build .*\)$/m);
  assert.ok(report.includes("运行方式: 浏览器模式"));
  assert.ok(report.includes(`中转地址: ${relay.url}`));
  assert.ok(report.includes("登录状态: 已登录"));
  // The recent log follows, as the program keeps it, its colours taken out.
  const log = report.slice(report.indexOf("----- 最近日志 -----"));
  assert.ok(log.split("\n").length > 3, log);
  assert.equal(report.includes("\x1b["), false);
  const session = (await headless.invoke("get_session_info")).value.session_id;
  assert.equal(report.includes(session), false);
  await dialog.getByRole("status").getByText("诊断信息已下载").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
});

test("Enter creates a project; undo and redo work, also after a reload", async (t) => {
  if (!(await signedIn(t)) || !(await headless.has("upsert_project_record"))) return t.skip("needs the project store");
  await page.getByRole("button", { name: "新建项目" }).click();
  await page.fill('input[name="project-name"]', "撤销项目");
  await page.keyboard.press("Enter");
  const row = page.locator("[data-project-id]", { hasText: "撤销项目" });
  await row.waitFor();
  const projectId = await row.getAttribute("data-project-id");

  await page.getByRole("button", { name: "添加节点" }).click();
  await page.locator(".react-flow__node").first().waitFor();
  await page.getByTestId("undo").click();
  await page.locator(".react-flow__node").first().waitFor({ state: "detached" });
  await page.getByTestId("redo").click();
  await page.locator(".react-flow__node").first().waitFor();

  // The history is saved with the project: after a reload the step can still be undone.
  let saved;
  await eventually(
    async () => {
      saved = await headless.invoke("get_project_record", { projectId });
      return saved.ok && JSON.parse(saved.value.historyJson).past.length === 1 && saved.value.nodeCount === 1;
    },
    STEP_MS,
    "the history's save",
  ).catch(() => undefined);
  assert.equal(JSON.parse(saved.value.historyJson).past.length, 1, JSON.stringify(saved));
  await page.reload();
  await page.waitForSelector('[data-app-state="ready"]');
  await page.locator(`[data-project-id="${projectId}"] button`).first().click();
  await page.locator(".react-flow__node").first().waitFor();
  await page.getByTestId("undo").click();
  await page.locator(".react-flow__node").first().waitFor({ state: "detached" });
});
