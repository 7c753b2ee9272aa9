// A media file from the user's disk filed into a project's asset library: its bytes stored by the back
// end as an image, video or audio file, then the library entry that names it. The library's own "add"
// and the canvas's upload nodes both file this way.

import { saveAssetAudio, saveAssetImage, saveAssetVideo, upsertAsset, type AssetFileRef } from "../../api/asset-library";
import type { MediaKind } from "../canvas/nodes/media-url";
import { assetToRecord, type Asset } from "./asset-kinds";
import { libraryFile } from "./library-file";

const stem = (fileName: string) => fileName.replace(/\.[^.]+$/, "") || fileName;

export interface FiledMedia {
  asset: Asset;
  media: MediaKind;
  /** The stored file: "asset:" + project + "/" + file id. */
  ref: AssetFileRef;
}

/** Stores the file and writes its library entry of kind `type`; refuses what the library refuses (see library-file). */
export async function fileMediaAsset(projectId: string, type: string, file: File): Promise<FiledMedia> {
  const { media, base64, mimeType } = await libraryFile(file);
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
