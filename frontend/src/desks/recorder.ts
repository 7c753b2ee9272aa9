// What the desks do with their pictures: PNG stills and MP4 takes into the asset library, or as
// downloads outside the desktop container. The takes themselves are made in video/take.ts.

import { errorText, opener } from "../api/page-api";
import { base64OfBlob } from "./base64";
import { deskCommands } from "./commands";
import { base64OfDataUrl } from "./messages";
import { showToast } from "./toast";
import type { Video } from "./video/take";
import { plainError } from "../shared/plain-errors";

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("读取失败"));
    reader.readAsDataURL(blob);
  });
}

/** What the toasts say about a saved take: the success text and the failure's lead-in. */
export interface TakeWords {
  saved: string;
  failed: string;
}

export const RECORDING_WORDS: TakeWords = { saved: "录像已保存到素材库", failed: "录像保存失败" };

/**
 * Waits for a take to finish, saves it in the asset library as `fileName` and announces the outcome;
 * false when it failed, with what failed. A take without a frame is a failure, never a saved recording.
 */
export async function saveTake(take: Promise<Video>, fileName: string, words: TakeWords = RECORDING_WORDS): Promise<boolean> {
  try {
    const video = await take;
    if (video.frames < 1 || video.blob.size === 0) throw new Error("录像里没有画面");
    await deskCommands.saveRecording(await base64OfBlob(video.blob), fileName, video.type);
    showToast(words.saved, "success");
    return true;
  } catch (error) {
    showToast(`${words.failed}：${plainError(error)}`, "failure");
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
    showToast(`截图保存失败：${plainError(error)}`, "failure");
  }
}

/**
 * Saves a picture (made by `picture`) in the user's Downloads folder as `fileName` and shows it in its
 * folder, announcing the outcome after `prefix`. The file is saved whether or not its folder can be shown:
 * a folder that cannot be shown is told (in plain words) after where the file was saved, never as a failed save.
 */
export async function saveToDownloads(picture: () => Promise<string>, fileName: string, prefix = ""): Promise<void> {
  let path: string;
  try {
    path = await deskCommands.saveToDownloads(await picture(), fileName);
  } catch (error) {
    showToast(`${prefix}没保存成功：${errorText(error)}`, "failure");
    return;
  }
  try {
    await opener.revealItemInDir([path]);
    showToast(`${prefix}已保存到 ${path}`, "success");
  } catch (error) {
    // Said in plain words, as the main window's open-folder action says it; the reason is kept in the log.
    console.warn(`cannot show ${path} in its folder:`, errorText(error));
    showToast(`${prefix}已保存到 ${path}；打不开所在文件夹：${plainError(error)}`, "success");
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
