// How a desk hands over a video it made (the master desk's exported shots, the storyboard desk's recorded
// run, the storyboard tool's preview): to the asset library through its host bridge, with the scene it
// belongs to when the desk knows one, or as a browser download where there is no bridge.

import { hostBridgePresent } from "./host-bridge-page";
import { postToHost, VIDEO_SENT, type DeskMessage, type VideoSource } from "./messages";
import { blobToDataUrl, browserDownload } from "./recorder";

export interface KnownScene {
  sceneId: string;
  sceneName?: string;
  cameraName?: string;
  stageName?: string;
}

export interface ExportedVideo {
  dataUrl: string;
  fileName: string;
  mimeType: string;
}

export interface ExportEffects {
  hasBridge(): boolean;
  post(message: DeskMessage): void;
  download(dataUrl: string, fileName: string): void;
  now(): number;
}

const named = (value: string | undefined) => (value !== undefined && value.trim() !== "" ? value : undefined);

/** The master desk's scene an export came from; names only when known. */
export function exportSource(scene: KnownScene, exportedAt: number): VideoSource {
  const source: VideoSource = { studio: "desk6", sceneId: scene.sceneId, exportedAt };
  for (const key of ["sceneName", "cameraName", "stageName"] as const) {
    const value = named(scene[key]);
    if (value !== undefined) source[key] = value;
  }
  return source;
}

export function deliverExportedVideo(effects: ExportEffects, video: ExportedVideo, scene: KnownScene | null): "sent" | "downloaded" {
  if (!effects.hasBridge()) {
    effects.download(video.dataUrl, video.fileName);
    return "downloaded";
  }
  const payload = scene ? { ...video, source: exportSource(scene, effects.now()) } : { ...video };
  effects.post({ type: VIDEO_SENT, payload });
  return "sent";
}

/** This page's own road: its bridge marker, its own window, the browser's download. */
const pageEffects: ExportEffects = { hasBridge: hostBridgePresent, post: (message) => postToHost(message), download: browserDownload, now: Date.now };

/** Hands over `video` made in this page as `fileName`, with the scene it belongs to when known. */
export async function sendVideo(video: { blob: Blob; type: string }, fileName: string, scene: KnownScene | null = null): Promise<"sent" | "downloaded"> {
  return deliverExportedVideo(pageEffects, { dataUrl: await blobToDataUrl(video.blob), fileName, mimeType: video.type }, scene);
}
