// What a file added to the asset library is stored as. An empty file is refused, an image unless it can be
// shown, and a sound or video unless its first bytes open as one (sound alone is no video), so the library
// never holds an entry that draws as a broken picture or a text named clip.mp4; a HEIF photo goes in as
// the PNG the page decodes it to, as on upload nodes.

import type { LongText } from "../../api/page-api";
import { mostFileBytes } from "../../api/page-api";
import { base64OfBytes, base64Pieces } from "../../desks/base64";
import type { MediaKind } from "../canvas/nodes/media-url";
import { uploadableImage } from "../canvas/nodes/image-file";
import { mediaOfFile } from "./asset-kinds";
import { MEDIA_HEAD_BYTES, mediaContainer } from "./media-container";

export interface LibraryFile {
  media: MediaKind;
  /** A picture's base64; a sound's or video's made a piece at a time as it is sent. */
  base64: string | LongText;
  mimeType: string;
}

const MIB = 1024 * 1024;

/** Refuses, before a byte is read, a file larger than the back end takes from this page. */
function refuseTooLarge(file: File, most = mostFileBytes()): void {
  if (most === undefined || file.size <= most) return;
  throw new Error(`${file.name}: the file is ${Math.ceil(file.size / MIB)} MiB, more than the ${Math.floor(most / MIB)} MiB one upload can carry here`);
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

/** Refuses a sound or video whose first bytes show no such container; only those bytes are read. */
async function refuseJunkMedia(file: File, media: "audio" | "video"): Promise<void> {
  const container = mediaContainer(new Uint8Array(await file.slice(0, MEDIA_HEAD_BYTES).arrayBuffer()));
  if (media === "video" && !container?.canHoldVideo) throw new Error(`${file.name}: Not a video file: its content is none of MP4, MOV, WebM, Matroska, AVI or OGG`);
  if (!container) throw new Error(`${file.name}: Not an audio file: its content is none of MP3, WAV, M4A, AAC, OGG, FLAC, WebM or MP4`);
}

export async function libraryFile(
  file: File,
  decodes: (bytes: Uint8Array) => Promise<boolean> = canShowImage,
  toStorable: typeof uploadableImage = uploadableImage,
): Promise<LibraryFile> {
  const media = mediaOfFile(file.type);
  if (!media) throw new Error(`${file.name}: not an image, video or audio file`);
  if (file.size === 0) throw new Error(`${file.name}: the file is empty`);
  refuseTooLarge(file);
  if (media !== "image") await refuseJunkMedia(file, media);
  // Read and encoded a piece at a time as it is sent: a large video is never held whole.
  if (media !== "image") return { media, base64: base64Pieces(file), mimeType: file.type };
  const { bytes, extension } = await toStorable(file, () => undefined);
  if (!(await decodes(bytes))) throw new Error(`${file.name}: not a readable image`);
  return { media, base64: base64OfBytes(bytes), mimeType: extension === "png" && !/png/i.test(file.type) ? "image/png" : file.type };
}
