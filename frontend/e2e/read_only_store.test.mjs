// The project list on a data folder that cannot be written (mounted read-only under the running program,
// as another program or a full disk leaves it): the page still lists the projects from projects.db as it
// lies and opens them, instead of showing "no projects".

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import {
  STEP_MS,
  browserFailure,
  closeLeftOpen,
  endRun,
  ensureSignedIn,
  freshFolders,
  keepFailures,
  openMainPage,
  playwrightSteps,
  seedProject,
  startRelayAndHeadless,
} from "./programs.mjs";

let folders, relay, headless, context, page;
let mounted = null;
const consoleLines = [];

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  await seedProject(headless, "first", "第一个项目");
  await seedProject(headless, "second", "第二个项目");
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(async () => {
  if (mounted) execFileSync("umount", ["-l", mounted]);
  await endRun({ shot: [page, "read-only-store.png"], browser: context, programs: [headless, relay], lines: consoleLines });
});
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

test("projects on a read-only data folder are listed and open", async (t) => {
  if (!relay || !(await headless.has("login"))) {
    t.skip("this build has no relay sign-in");
    return;
  }
  const steps = playwrightSteps(page);
  await ensureSignedIn(steps);
  const appData = join(folders.env.XDG_DATA_HOME, "com.tarnis.copilot");
  try {
    execFileSync("mount", ["--bind", appData, appData]);
    mounted = appData;
    execFileSync("mount", ["-o", "remount,bind,ro", appData]);
  } catch (error) {
    t.skip(`cannot mount the data folder read-only: ${error.message}`);
    return;
  }

  await page.reload();
  await steps.waitFor('[data-app-state="ready"]', { timeout: STEP_MS });
  const list = page.getByTestId("project-list");
  for (const id of ["first", "second"]) await list.locator(`[data-project-id="${id}"]`).waitFor({ timeout: STEP_MS });
  assert.equal(await list.locator("[data-list-unread]").count(), 0);
  await list.locator('[data-project-id="second"]').click();
  await list.locator('[data-project-id="second"][aria-current="true"]').waitFor({ timeout: STEP_MS });
});
