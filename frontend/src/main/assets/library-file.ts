// What a file added to the asset library is stored as. An empty file is refused, and an image only when
// it can be shown, so the library never holds an entry that draws as a broken picture; a HEIF photo goes
// in as the PNG the page decodes it to, as on upload nodes.

import { base64InSlices } from "../../desks/base64";
import type { MediaKind } from "../canvas/nodes/media-url";
import { uploadableImage } from "../canvas/nodes/image-file";
import { mediaOfFile } from "./asset-kinds";

export interface LibraryFile {
  media: MediaKind;
  base64: string;
  mimeType: string;
}

/** Whether the page can draw these bytes as a picture. */
export async function canShowImage(bytes: Uint8Array): Promise<boolean> {
  try {
    const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>]));
    bitmap.close();
    return true;
  } catch {
    return false;
  }
}

export async function libraryFile(
  file: File,
  decodes: (bytes: Uint8Array) => Promise<boolean> = canShowImage,
  toStorable: typeof uploadableImage = uploadableImage,
): Promise<LibraryFile> {
  const media = mediaOfFile(file.type);
  if (!media) throw new Error(`${file.name}: not an image, video or audio file`);
  if (file.size === 0) throw new Error(`${file.name}: the file is empty`);
  if (media !== "image") return { media, base64: base64InSlices(new Uint8Array(await file.arrayBuffer())), mimeType: file.type };
  const { bytes, extension } = await toStorable(file, () => undefined);
  if (!(await decodes(bytes))) throw new Error(`${file.name}: not a readable image`);
  return { media, base64: base64InSlices(bytes), mimeType: extension === "png" && !/png/i.test(file.type) ? "image/png" : file.type };
}
