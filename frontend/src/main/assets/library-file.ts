// What a file added to the asset library is stored as. An empty file is refused, an image unless it can be
// shown, and a sound or video unless its first bytes open as one the players play (sound alone is no
// video), so the library never holds an entry that draws as a broken picture or a text named clip.mp4;
// a HEIF photo goes in as the PNG the page decodes it to, as on upload nodes.

import type { LongText } from "../../api/page-api";
import { mostFileBytes } from "../../api/page-api";
import { base64OfBytes, base64Pieces } from "../../desks/base64";
import type { MediaKind } from "../canvas/nodes/media-url";
import { uploadableImage } from "../canvas/nodes/image-file";
import { readChosen, readingPieces, refuseEmpty } from "./chosen-file";
import { MEDIA_HEAD_BYTES, mediaContainer, unplayableContainer, type MediaContainer } from "./media-container";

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

/**
 * The container of a chosen sound or video, from its first bytes (only those are read). Refuses bytes of
 * no container, sound alone where a video is asked for, and a real file the players cannot play, naming it.
 */
async function mediaContainerOf(file: File, media: "audio" | "video"): Promise<MediaContainer> {
  const head = new Uint8Array(await readChosen(file, () => file.slice(0, MEDIA_HEAD_BYTES).arrayBuffer()));
  const container = mediaContainer(head);
  if (container && (media === "audio" || container.canHoldVideo)) return container;
  const unplayable = container ? null : unplayableContainer(head);
  if (unplayable && (media === "audio" || unplayable.canHoldVideo)) throw new Error(`${file.name}: Unplayable ${media} format ${unplayable.name}`);
  if (media === "video") throw new Error(`${file.name}: Not a video file: its content is none of MP4, MOV, WebM, Matroska, AVI or OGG`);
  throw new Error(`${file.name}: Not an audio file: its content is none of MP3, WAV, M4A, AAC, OGG, FLAC, WebM or MP4`);
}

/**
 * What `file`, chosen where a `media` file goes (a library kind, an upload node), is stored as. Its content
 * decides, not the type the system gave its name: an MPEG-TS file may come typed as a text, a PNG as
 * anything.
 */
export async function libraryFile(
  file: File,
  media: MediaKind,
  decodes: (bytes: Uint8Array) => Promise<boolean> = canShowImage,
  toStorable: typeof uploadableImage = uploadableImage,
): Promise<LibraryFile> {
  await refuseEmpty(file);
  refuseTooLarge(file);
  if (media !== "image") {
    const container = await mediaContainerOf(file, media);
    // Stored under the type of what it is, whatever its name says.
    const mimeType = `${media}/${container.mime.split("/")[1]}`;
    // Read and encoded a piece at a time as it is sent: a large video is never held whole.
    const text = base64Pieces(file);
    return { media, base64: { length: text.length, pieces: readingPieces(file, text.pieces) }, mimeType };
  }
  const { bytes, extension } = await toStorable(file, () => undefined);
  if (!(await decodes(bytes))) throw new Error(`${file.name}: not a readable image`);
  return { media, base64: base64OfBytes(bytes), mimeType: extension === "png" && !/png/i.test(file.type) ? "image/png" : file.type };
}
