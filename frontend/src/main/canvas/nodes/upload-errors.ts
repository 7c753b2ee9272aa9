// What a user reads when a picture or media file cannot be taken in: the back end's and the page's
// technical reasons ("Failed to parse image dimensions: …") said in plain words. The reason itself still
// goes to the log, where support finds it.

import { errorText } from "../../../api/page-api";
import type { NodeTextKey } from "./node-texts";

// First match wins; anything else is shown as it came.
const PLAIN_WORDS: Array<[RegExp, NodeTextKey]> = [
  [/the file is empty/i, "uploadEmpty"],
  [/not an image, video or audio file/i, "wrongMediaType"],
  [
    /Failed to parse image dimensions|Failed to decode image|image format .*(could not be determined|is not supported)|not a readable image|HEIF file holds no image|cannot be decoded/i,
    "uploadNotAPicture",
  ],
  [/Failed to download remote image|Remote image request failed|Failed to read remote image body/i, "uploadNotDownloaded"],
  [/Failed to read (local image source|file:\/\/ image source|image file|file|asset file)|No such file/i, "uploadNotFound"],
];

/** The failure of an upload in words a user understands; the original reason is logged. */
export function uploadError(error: unknown, t: (key: NodeTextKey) => string): Error {
  const reason = errorText(error);
  const plain = PLAIN_WORDS.find(([pattern]) => pattern.test(reason));
  if (!plain) return error instanceof Error ? error : new Error(reason);
  console.warn("upload refused:", reason);
  // A file the page names keeps its name in front ("photo.heic: …").
  const named = /^([^:：]+\.[a-z0-9]{2,5}): /i.exec(reason);
  return new Error(`${named ? `${named[1]}: ` : ""}${t(plain[1])}`);
}
