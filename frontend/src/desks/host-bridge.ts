// The host bridge of the desk pages: what a page sends to its own window becomes commands of the back
// end, and downloads the page starts are saved to the user's Downloads folder. This module holds the
// rules; host-bridge-page.ts wires them to the page's window, document and toasts.

import { errorText } from "../api/page-api";
import {
  base64OfDataUrl,
  CAPTURES_SENT,
  fromExpectedSender,
  VIDEO_SENT,
  type Capture,
  type IncomingMessage,
  type VideoMessage,
} from "./messages";

export type ToastKind = "success" | "failure";

export type BridgeDesk = "desk3d" | "desk6" | "sorn";

interface BridgeProfile {
  /** Sets the marker the page checks before it offers sending to the asset library. */
  marker: boolean;
  interceptDownloads: boolean;
  handlesVideo: boolean;
  screenshotName: string;
  /** Prefix of the download announcements. */
  downloadPrefix: string;
  connected?: string;
  savedOne?: string;
  captureFailed: string;
}

export const BRIDGE_PROFILES: Record<BridgeDesk, BridgeProfile> = {
  desk3d: {
    marker: false,
    interceptDownloads: false,
    handlesVideo: false,
    screenshotName: "screenshot.png",
    downloadPrefix: "",
    connected: "[3D导演台] 已连接桌面端，截图会存进资产库",
    savedOne: "[3D导演台] 截图(CameraPanel)已保存到资产库",
    captureFailed: "[3D导演台] 截图保存失败: ",
  },
  desk6: {
    marker: true,
    interceptDownloads: true,
    handlesVideo: true,
    screenshotName: "shot.png",
    downloadPrefix: "[总导演台] ",
    captureFailed: "[总导演台] 发送失败：",
  },
  sorn: {
    marker: true,
    interceptDownloads: true,
    handlesVideo: true,
    screenshotName: "shot.png",
    downloadPrefix: "",
    captureFailed: "[墨笺导演台] 发送失败：",
  },
};

export const MERGED_TOAST_DELAY_MS = 400;
const RECORDING_NAME = "clip.mp4";
const RECORDING_TYPE = "video/mp4";

export interface FetchedBody {
  ok: boolean;
  status: number;
  dataUrl(): Promise<string>;
}

export interface BridgeEffects {
  saveScreenshot(base64: string, fileName: string): Promise<unknown>;
  saveRecording(base64: string, fileName: string, mimeType: string, scene: Record<string, string | null>): Promise<unknown>;
  saveToDownloads(source: string, suggestedFileName: string): Promise<string>;
  fetch(url: string): Promise<FetchedBody>;
  toast(text: string, kind: ToastKind): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

/** The link a click landed on: its address and its `download` attribute (null when it has none). */
export interface ClickedLink {
  href: string;
  download: string | null;
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

export function createHostBridge(desk: BridgeDesk, own: { origin: string; window: unknown }, effects: BridgeEffects) {
  const profile = BRIDGE_PROFILES[desk];
  let savedCount = 0;
  let mergedTimer: unknown = null;

  const announceSaved = () => {
    if (profile.savedOne) {
      effects.toast(profile.savedOne, "success");
      return;
    }
    // Many captures arrive one message each: one announcement once they have stopped coming.
    savedCount += 1;
    if (mergedTimer !== null) effects.clearTimer(mergedTimer);
    mergedTimer = effects.setTimer(() => {
      mergedTimer = null;
      effects.toast(`已把 ${savedCount} 张发到素材库`, "success");
      savedCount = 0;
    }, MERGED_TOAST_DELAY_MS);
  };

  async function saveCaptures(captures: unknown): Promise<void> {
    if (!Array.isArray(captures)) return;
    for (const capture of captures as Capture[]) {
      const dataUrl = text(capture?.dataUrl);
      if (!dataUrl) continue;
      try {
        await effects.saveScreenshot(base64OfDataUrl(dataUrl), text(capture.fileName) ?? profile.screenshotName);
        announceSaved();
      } catch (error) {
        effects.toast(profile.captureFailed + errorText(error), "failure");
      }
    }
  }

  async function saveVideo(video: VideoMessage | undefined): Promise<void> {
    const dataUrl = text(video?.dataUrl);
    if (!video || !dataUrl) return;
    const source = video.source ?? {};
    try {
      await effects.saveRecording(base64OfDataUrl(dataUrl), text(video.fileName) ?? RECORDING_NAME, text(video.mimeType) ?? RECORDING_TYPE, {
        sceneId: text(source.sceneId) ?? null,
        sceneName: text(source.sceneName) ?? null,
        cameraName: text(source.cameraName) ?? null,
        stageName: text(source.stageName) ?? null,
      });
      effects.toast("录好的视频已发到素材库", "success");
    } catch (error) {
      effects.toast("视频保存失败：" + errorText(error), "failure");
    }
  }

  async function saveDownload(link: ClickedLink): Promise<void> {
    try {
      const response = await effects.fetch(link.href);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const path = await effects.saveToDownloads(await response.dataUrl(), link.download || "download");
      effects.toast(`${profile.downloadPrefix}已保存到 ${path}`, "success");
    } catch (error) {
      effects.toast(`${profile.downloadPrefix}没保存成功：${errorText(error)}`, "failure");
    }
  }

  return {
    profile,

    /** Handles one window message; only the page itself may talk to its bridge. */
    onMessage(message: IncomingMessage): Promise<void> {
      if (!fromExpectedSender(message, own)) return Promise.resolve();
      const data = message.data as { type?: unknown; payload?: Record<string, unknown> } | null;
      if (!data || typeof data !== "object") return Promise.resolve();
      if (data.type === CAPTURES_SENT) return saveCaptures(data.payload?.captures);
      if (data.type === VIDEO_SENT && profile.handlesVideo) return saveVideo(data.payload as VideoMessage | undefined);
      return Promise.resolve();
    },

    /**
     * A click on a download link is cancelled and the file saved by the back end instead. Returns the
     * save in progress, or null when the click is not one to take over.
     */
    onClick(link: ClickedLink | null, cancel: () => void): Promise<void> | null {
      if (!profile.interceptDownloads || !link || link.download === null || !link.href) return null;
      cancel();
      return saveDownload(link);
    },
  };
}

export type HostBridge = ReturnType<typeof createHostBridge>;
