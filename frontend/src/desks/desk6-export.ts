// How the master desk hands over an exported shot: to the asset library through its host bridge, with
// the scene it belongs to, or as a browser download where there is no bridge.

import { VIDEO_SENT, type DeskMessage, type VideoSource } from "./messages";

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

/** The scene an export came from; names only when known. */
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
