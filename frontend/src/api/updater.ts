// Commands of the updater and its download progress event.

import { call } from "./calls";
import { listen, type Unlisten } from "./page-api";

export interface UpdateCheckResult {
  hasUpdate: boolean;
  latestVersion: string;
  currentVersion: string;
  platformUrl: string | null;
  platformSha256: string | null;
  platformSize: number | null;
  releaseNotesUrl: string | null;
  downloadToken: string | null;
}

export interface DownloadState {
  version: string;
  url: string;
  totalBytes: number;
  downloadedBytes: number;
  status: string;
  expectedSha256: string;
}

export interface DownloadProgress {
  status: "downloading" | "verifying" | "completed" | "failed" | "cancelled";
  downloadedBytes: number;
  totalBytes: number;
  version: string;
  error?: string;
}

export const DOWNLOAD_PROGRESS_EVENT = "update://download-progress";

export const checkUpdate = (channel = "stable") => call<UpdateCheckResult | null>("check_update", { channel });
export const downloadUpdate = (url: string, version: string, expectedSha256: string, downloadToken: string | null) =>
  call<string>("download_update", { url, version, expectedSha256, downloadToken });
export const getDownloadState = () => call<DownloadState | null>("get_download_state");
export const cancelDownload = () => call<null>("cancel_download");
export const verifySha256 = (filePath: string, expectedSha256: string) =>
  call<boolean>("verify_sha256", { filePath, expectedSha256 });
export const installUpdate = (filePath: string) => call<null>("install_update", { filePath });
export const onDownloadProgress = (handler: (progress: DownloadProgress) => void): Promise<Unlisten> =>
  listen<DownloadProgress>(DOWNLOAD_PROGRESS_EVENT, handler);
