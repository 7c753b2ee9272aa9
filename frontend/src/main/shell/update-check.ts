// The update check the main application runs once at launch when the user has it on.

export interface UpdateInfo {
  hasUpdate: boolean;
  latestVersion: string;
  currentVersion: string;
  platformUrl: string | null;
  platformSha256: string | null;
  platformSize: number | null;
  releaseNotesUrl: string | null;
  downloadToken: string | null;
}

/** Asks for an update on the channel; a failure counts as no update. */
export async function checkForUpdate(
  invoke: <T>(cmd: string, args: Record<string, unknown>) => Promise<T>,
  channel = "stable",
): Promise<UpdateInfo | null> {
  try {
    const info = await invoke<UpdateInfo | null>("check_update", { channel });
    return info && info.hasUpdate === true ? info : null;
  } catch {
    return null;
  }
}
