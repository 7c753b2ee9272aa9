// Canvas capture for the desks: PNG stills and MP4 takes of the 3D canvas.

import { errorText } from "../api/page-api";
import { base64OfBlob } from "./base64";
import { deskCommands } from "./commands";
import { RECORDER_TIMESLICE_MS, pickRecorderType } from "./media";
import { base64OfDataUrl } from "./messages";
import { showToast } from "./toast";

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("读取失败"));
    reader.readAsDataURL(blob);
  });
}

export function recorderTypeFor(types: readonly string[]): string | null {
  if (typeof MediaRecorder === "undefined") return null;
  return pickRecorderType(types, (type) => MediaRecorder.isTypeSupported(type));
}

export interface Take {
  mimeType: string;
  stop(): Promise<Blob>;
}

/** Starts recording the canvas with the first supported type; null when the web view can record none. */
export function startTake(canvas: HTMLCanvasElement, types: readonly string[], fps = 30): Take | null {
  const mimeType = recorderTypeFor(types);
  if (!mimeType) return null;
  const recorder = new MediaRecorder(canvas.captureStream(fps), { mimeType });
  const chunks: Blob[] = [];
  recorder.ondataavailable = (event) => {
    if (event.data.size > 0) chunks.push(event.data);
  };
  const stopped = new Promise<Blob>((resolve, reject) => {
    recorder.onstop = () => resolve(new Blob(chunks, { type: recorder.mimeType || mimeType }));
    recorder.onerror = (event) => reject(new Error(`录制失败：${String((event as unknown as { error?: unknown }).error ?? "unknown")}`));
  });
  recorder.start(RECORDER_TIMESLICE_MS);
  return {
    mimeType,
    stop: () => {
      if (recorder.state !== "inactive") recorder.stop();
      return stopped;
    },
  };
}

/** What the toasts say about a saved take: the success text and the failure's lead-in. */
export interface TakeWords {
  saved: string;
  failed: string;
}

export const RECORDING_WORDS: TakeWords = { saved: "录像已保存到素材库", failed: "录像保存失败" };

/** Stops a take, saves it in the asset library as `fileName` and announces the outcome; false when it failed. */
export async function saveTake(take: Take, fileName: string, words: TakeWords = RECORDING_WORDS): Promise<boolean> {
  try {
    const blob = await take.stop();
    await deskCommands.saveRecording(await base64OfBlob(blob), fileName, take.mimeType || "video/mp4");
    showToast(words.saved, "success");
    return true;
  } catch (error) {
    showToast(`${words.failed}：${errorText(error)}`, "failure");
    return false;
  }
}

/** Saves the canvas as a PNG in the asset library ("screenshot.png") and announces the outcome. */
export async function saveCanvasScreenshot(canvas: HTMLCanvasElement | null): Promise<void> {
  if (canvas) await saveScreenshotImage(canvas.toDataURL("image/png"));
}

/** Saves a PNG data URL in the asset library ("screenshot.png") and announces the outcome. */
export async function saveScreenshotImage(dataUrl: string): Promise<void> {
  try {
    await deskCommands.saveScreenshot(base64OfDataUrl(dataUrl), "screenshot.png");
    showToast("截图已保存到素材库", "success");
  } catch (error) {
    showToast(`截图保存失败：${errorText(error)}`, "failure");
  }
}

/** Saves a file through the browser, for pages without the desktop container. */
export function browserDownload(href: string, fileName: string): void {
  const anchor = document.createElement("a");
  anchor.href = href;
  anchor.download = fileName;
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
}

/**
 * Saves text as a file through a download link. Inside the desktop container the host bridge takes the
 * click over and the back end saves the file.
 */
export function downloadText(text: string, fileName: string, type = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  browserDownload(url, fileName);
  // The bridge reads the address after the click: keep it alive for a while.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
