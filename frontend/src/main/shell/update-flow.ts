// The update dialog's work: download with progress, resume, cancel, verify and install. The progress
// event never reports a cancel, so whether a stopped download was cancelled is read from the download
// state the back end keeps.

import { errorText, type Unlisten } from "../../api/page-api";
import * as updater from "../../api/updater";
import type { DownloadProgress, DownloadState, UpdateCheckResult } from "../../api/updater";

export type UpdatePhase =
  | { kind: "available" }
  | { kind: "downloading"; downloaded: number; total: number }
  | { kind: "resumable"; downloaded: number; total: number }
  | { kind: "verifying" }
  | { kind: "complete" }
  | { kind: "cancelled" }
  | { kind: "failed"; error: string }
  | { kind: "mismatch" }
  | { kind: "installing" };

export type UpdaterDeps = Pick<
  typeof updater,
  "downloadUpdate" | "getDownloadState" | "cancelDownload" | "verifySha256" | "installUpdate" | "onDownloadProgress"
>;

/** What a download already known to the back end means when the dialog opens. */
export function phaseOfState(state: DownloadState | null, version: string): UpdatePhase {
  if (!state || (state.version !== "" && state.version !== version)) return { kind: "available" };
  switch (state.status) {
    case "downloading":
      return state.downloadedBytes > 0
        ? { kind: "resumable", downloaded: state.downloadedBytes, total: state.totalBytes }
        : { kind: "available" };
    case "completed":
    case "verifying":
      return { kind: "complete" };
    case "cancelled":
      return { kind: "cancelled" };
    case "installing":
      return { kind: "installing" };
    default:
      return { kind: "available" };
  }
}

function phaseOfProgress(progress: DownloadProgress): UpdatePhase | null {
  switch (progress.status) {
    case "downloading":
      return { kind: "downloading", downloaded: progress.downloadedBytes, total: progress.totalBytes };
    case "verifying":
      return { kind: "verifying" };
    case "completed":
      return { kind: "complete" };
    case "failed":
      return { kind: "failed", error: progress.error ?? "" };
    default:
      return null;
  }
}

export class UpdateFlow {
  private installerPath: string | null = null;
  private running = false;
  phase: UpdatePhase = { kind: "available" };

  constructor(
    readonly info: UpdateCheckResult,
    private readonly onPhase: (phase: UpdatePhase) => void,
    private readonly deps: UpdaterDeps = updater,
  ) {}

  private set(phase: UpdatePhase): void {
    this.phase = phase;
    this.onPhase(phase);
  }

  /** Reads what the back end knows of an earlier download of this version. */
  async open(): Promise<void> {
    if (this.running) return;
    try {
      this.set(phaseOfState(await this.deps.getDownloadState(), this.info.latestVersion));
    } catch (error) {
      console.warn("failed to read the update download state:", errorText(error));
    }
  }

  /** Downloads the installer, or resumes it; a finished download answers at once with its path. */
  async download(): Promise<string | null> {
    const { platformUrl, platformSha256, latestVersion, downloadToken } = this.info;
    if (this.running || !platformUrl) return null;
    this.running = true;
    let unlisten: Unlisten | null = null;
    try {
      unlisten = await this.deps.onDownloadProgress((progress) => {
        if (progress.version !== "" && progress.version !== latestVersion) return;
        const next = phaseOfProgress(progress);
        if (next) this.set(next);
      });
    } catch (error) {
      console.warn("failed to follow the download progress:", errorText(error));
    }
    try {
      if (this.phase.kind !== "resumable") this.set({ kind: "downloading", downloaded: 0, total: this.info.platformSize ?? 0 });
      this.installerPath = await this.deps.downloadUpdate(platformUrl, latestVersion, platformSha256 ?? "", downloadToken);
      // A cancel that arrived while the last bytes were written still wins.
      if ((await this.stateStatus()) === "cancelled") {
        this.set({ kind: "cancelled" });
        return null;
      }
      this.set({ kind: "complete" });
      return this.installerPath;
    } catch (error) {
      this.set((await this.stateStatus()) === "cancelled" ? { kind: "cancelled" } : { kind: "failed", error: errorText(error) });
      return null;
    } finally {
      this.running = false;
      unlisten?.();
    }
  }

  private async stateStatus(): Promise<string | null> {
    try {
      return (await this.deps.getDownloadState())?.status ?? null;
    } catch {
      return null;
    }
  }

  async cancel(): Promise<void> {
    try {
      await this.deps.cancelDownload();
    } catch (error) {
      console.warn("failed to cancel the update download:", errorText(error));
    }
    // With no download running in this page (one left from before), the state alone tells the outcome.
    if (!this.running && (await this.stateStatus()) === "cancelled") this.set({ kind: "cancelled" });
  }

  /** Verifies the installer against the published checksum and starts it only when they match. */
  async install(): Promise<void> {
    const path = this.installerPath ?? (await this.download());
    if (!path) return;
    this.set({ kind: "verifying" });
    try {
      const matches = await this.deps.verifySha256(path, this.info.platformSha256 ?? "");
      if (matches !== true) {
        this.set({ kind: "mismatch" });
        return;
      }
      await this.deps.installUpdate(path);
      this.set({ kind: "installing" });
    } catch (error) {
      this.set({ kind: "failed", error: errorText(error) });
    }
  }
}
