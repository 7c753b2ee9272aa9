// Commands of the asset library: asset records, their stored files and the downloads and voice design
// that add files to a project.

import { call, callWithTexts } from "./calls";
import type { LongText } from "./page-api";

/** A stored asset; `dataJson` holds every other field of the page's asset object as JSON text. */
export interface AssetRecord {
  id: string;
  projectId: string;
  type: string;
  name: string;
  dataJson: string;
  createdAt: number;
  updatedAt: number;
}

/** A stored asset file: "asset:" + project + "/" + file id. */
export type AssetFileRef = string;

export interface VoiceDesignResult {
  assetId: AssetFileRef;
  duration: number;
}

/** Media go to the back end as bare base64: the text after the first comma of a data URL. */
export function bareBase64(dataUrlOrBase64: string): string {
  if (!dataUrlOrBase64.startsWith("data:")) return dataUrlOrBase64;
  const comma = dataUrlOrBase64.indexOf(",");
  return comma < 0 ? "" : dataUrlOrBase64.slice(comma + 1);
}

export const listProjectAssets = (projectId: string) => call<AssetRecord[]>("list_project_assets", { projectId });
export const getAsset = (assetId: string) => call<AssetRecord | null>("get_asset", { assetId });
export const upsertAsset = (asset: AssetRecord) => call<null>("upsert_asset", { asset });
export const deleteAsset = (assetId: string) => call<null>("delete_asset", { assetId });
export const deleteProjectAssets = (projectId: string) => call<null>("delete_project_assets", { projectId });

export const getImageFileUrl = (fileRef: AssetFileRef) => call<string>("get_image_file_url", { fileRef });
export const getAudioFileUrl = (fileRef: AssetFileRef) => call<string>("get_audio_file_url", { fileRef });
export const getVideoFileUrl = (fileRef: AssetFileRef) => call<string>("get_video_file_url", { fileRef });

/** Media as a data URL or bare base64, or (a large file) its base64 made a piece at a time. */
type SaveMedia = (projectId: string, media: string | LongText, fileName: string, mimeType: string) => Promise<AssetFileRef>;
const saveMedia =
  (cmd: string): SaveMedia =>
  (projectId, media, fileName, mimeType) =>
    typeof media === "string"
      ? call<AssetFileRef>(cmd, { projectId, base64: bareBase64(media), fileName, mimeType })
      : callWithTexts<AssetFileRef>(cmd, { projectId, fileName, mimeType }, { base64: media });
export const saveAssetImage = saveMedia("save_asset_image");
export const saveAssetAudio = saveMedia("save_asset_audio");
export const saveAssetVideo = saveMedia("save_asset_video");

export const downloadAudioFromUrl = (projectId: string, audioUrl: string) =>
  call<string>("download_audio_from_url", { projectId, audioUrl });
export const downloadRemoteVideoToAsset = (projectId: string, videoUrl: string) =>
  call<string>("download_remote_video_to_asset", { projectId, videoUrl });
export const comfyuiGenerateVoice = (projectId: string, comfyuiBaseUrl: string, voiceName: string, voicePrompt: string) =>
  call<VoiceDesignResult>("comfyui_generate_voice", { projectId, comfyuiBaseUrl, voiceName, voicePrompt });
