// A media file from the user's disk filed into a project's asset library: its bytes stored by the back
// end as an image, video or audio file, then the library entry that names it. The library's own "add"
// and the canvas's upload nodes both file this way.

import { saveAssetAudio, saveAssetImage, saveAssetVideo, upsertAsset, type AssetFileRef } from "../../api/asset-library";
import type { MediaKind } from "../canvas/nodes/media-url";
import { assetToRecord, mediaOfFile, type Asset } from "./asset-kinds";

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("the file cannot be read"));
    reader.readAsDataURL(file);
  });
}

const stem = (fileName: string) => fileName.replace(/\.[^.]+$/, "") || fileName;

export interface FiledMedia {
  asset: Asset;
  media: MediaKind;
  /** The stored file: "asset:" + project + "/" + file id. */
  ref: AssetFileRef;
}

/** Stores the file and writes its library entry of kind `type`; refuses a file that is no image, video or audio. */
export async function fileMediaAsset(projectId: string, type: string, file: File): Promise<FiledMedia> {
  const media = mediaOfFile(file.type);
  if (!media) throw new Error(`${file.name}: not an image, video or audio file`);
  const base64 = await readAsDataUrl(file);
  const mimeType = file.type;
  let ref: AssetFileRef;
  let fields: Record<string, unknown>;
  if (media === "image") {
    ref = await saveAssetImage(projectId, base64, file.name, mimeType);
    fields = { fileRef: ref, imageUrl: ref };
  } else if (media === "video") {
    ref = await saveAssetVideo(projectId, base64, file.name, mimeType);
    fields = { fileRef: ref };
  } else {
    ref = await saveAssetAudio(projectId, base64, file.name, mimeType);
    fields = { audioFileRef: ref };
  }
  const asset: Asset = { id: crypto.randomUUID(), projectId, type, name: stem(file.name), originalFileName: file.name, ...fields };
  await upsertAsset(assetToRecord(asset, Date.now()));
  return { asset, media, ref };
}
