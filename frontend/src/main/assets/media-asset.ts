// A media file from the user's disk filed into a project's asset library: its bytes stored by the back
// end as an image, video or audio file, then the library entry that names it. The library's own "add"
// and the canvas's upload nodes both file this way; a remote video downloaded into the project too.

import {
  downloadRemoteVideoToAsset,
  getVideoFileUrl,
  saveAssetAudio,
  saveAssetImage,
  saveAssetVideo,
  upsertAsset,
  type AssetFileRef,
} from "../../api/asset-library";
import { errorText } from "../../api/page-api";
import type { MediaKind } from "../canvas/nodes/media-url";
import { assetToRecord, kindOf, type Asset } from "./asset-kinds";
import { libraryFile } from "./library-file";
import { countedPieces } from "./uploads";

const stem = (fileName: string) => fileName.replace(/\.[^.]+$/, "") || fileName;

export interface FiledMedia {
  asset: Asset;
  media: MediaKind;
  /** The stored file: "asset:" + project + "/" + file id. */
  ref: AssetFileRef;
}

/**
 * Stores the file and writes its library entry of kind `type`, whose media the file must be; refuses what
 * the library refuses (see library-file). `onSent` hears how much of a sound or video has been sent.
 */
export async function fileMediaAsset(
  projectId: string,
  type: string,
  file: File,
  onSent?: (sent: number, total: number) => void,
): Promise<FiledMedia> {
  const kind = kindOf(type);
  if (!kind) throw new Error(`${file.name}: the asset library has no kind ${type}`);
  const { media, base64, mimeType } = await libraryFile(file, kind.media);
  const save = { image: saveAssetImage, video: saveAssetVideo, audio: saveAssetAudio }[media];
  const sent = typeof base64 === "string" || !onSent ? base64 : countedPieces(base64, onSent);
  // A failure to store names the file it was for ("clip.webm: Failed to write video file: …").
  const ref = await save(projectId, sent, file.name, mimeType).catch((error: unknown) => {
    const reason = errorText(error);
    return Promise.reject(new Error(reason.startsWith(`${file.name}: `) ? reason : `${file.name}: ${reason}`));
  });
  return fileEntry(projectId, type, stem(file.name), media, ref, { originalFileName: file.name });
}

/**
 * Downloads a video at `url` into the project's stored files (named by the container its bytes show) and
 * files it among the project's video segments as `name`; `file` is the stored file's address.
 */
export async function fileRemoteVideo(projectId: string, url: string, name: string): Promise<FiledMedia & { file: string }> {
  const ref = await downloadRemoteVideoToAsset(projectId, url);
  const file = await getVideoFileUrl(ref);
  const extension = /\.[a-z0-9]{2,5}$/i.exec(file)?.[0] ?? "";
  const filed = await fileEntry(projectId, "video_segment", name, "video", ref, { originalFileName: `${name}${extension}`, sourceUrl: url });
  return { ...filed, file };
}

async function fileEntry(
  projectId: string,
  type: string,
  name: string,
  media: MediaKind,
  ref: AssetFileRef,
  more: Record<string, unknown>,
): Promise<FiledMedia> {
  const fields: Record<string, unknown> = media === "image" ? { fileRef: ref, imageUrl: ref } : media === "video" ? { fileRef: ref } : { audioFileRef: ref };
  const asset: Asset = { id: crypto.randomUUID(), projectId, type, name, ...more, ...fields };
  await upsertAsset(assetToRecord(asset, Date.now()));
  return { asset, media, ref };
}
