// The update check the main application runs at launch (when the user has it on) and on request.

import { checkUpdate, type UpdateCheckResult } from "../../api/updater";

export type UpdateInfo = UpdateCheckResult;

/** Asks for an update on the channel; a failure counts as no update. */
export async function checkForUpdate(channel = "stable"): Promise<UpdateInfo | null> {
  try {
    const info = await checkUpdate(channel);
    return info && info.hasUpdate === true ? info : null;
  } catch {
    return null;
  }
}
