// The project list on a data folder that cannot be written (mounted read-only under the running program,
// as another program or a full disk leaves it): the page still lists the projects from projects.db as it
// lies and opens them, instead of showing "no projects", and the asset library shows their pictures, or says
// why one cannot be shown.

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
let pictureRef;
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const consoleLines = [];

before(async () => {
  folders = freshFolders();
  ({ relay, headless } = await startRelayAndHeadless(folders.env));
  await seedProject(headless, "first", "第一个项目");
  await seedProject(headless, "second", "第二个项目");
  // A picture filed in the library, and an entry whose file is gone.
  const saved = await headless.invoke("save_asset_image", { projectId: "second", base64: PNG, fileName: "p.png", mimeType: "image/png" });
  if (!saved?.ok) throw new Error(`picture not filed: ${JSON.stringify(saved)}`);
  const picture = saved.value;
  const now = Date.now();
  for (const [id, fileRef] of [["shown", picture], ["gone", "asset:second/gone"]]) {
    const asset = { id, projectId: "second", type: "character", name: id, dataJson: JSON.stringify({ fileRef }), createdAt: now, updatedAt: now };
    const filed = await headless.invoke("upsert_asset", { asset });
    if (!filed?.ok) throw new Error(`asset ${id} not filed: ${JSON.stringify(filed)}`);
  }
  pictureRef = picture;
  ({ context, page } = await openMainPage(headless, folders.profile, consoleLines));
});

after(async () => {
  if (mounted) execFileSync("umount", ["-l", mounted]);
  await endRun({ shot: [page, "read-only-store.png"], browser: context, programs: [headless, relay], lines: consoleLines });
});
keepFailures(() => browserFailure({ page, headless, relay, lines: consoleLines }));
closeLeftOpen(() => page);

test("projects on a read-only data folder are listed and open, with their pictures", async (t) => {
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

  await steps.click('[data-testid="open-asset-library"]');
  const library = page.getByTestId("asset-library");
  const shown = library.locator(`img[data-asset-media="${pictureRef}"]`);
  await shown.waitFor({ timeout: STEP_MS });
  await page.waitForFunction((img) => img.complete && img.naturalWidth === 1, await shown.elementHandle(), { timeout: STEP_MS });
  const gone = library.locator('[data-asset-media-failure="asset:second/gone"]');
  await gone.waitFor({ timeout: STEP_MS });
  assert.match(await gone.innerText(), /素材的文件不在了/);
});
