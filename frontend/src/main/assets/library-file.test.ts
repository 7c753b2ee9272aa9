import { describe, expect, it } from "vitest";
import type { LongText } from "../../api/page-api";
import type { MediaKind } from "../canvas/nodes/media-url";
import { libraryFile } from "./library-file";

// A text made in pieces, joined.
async function whole(text: string | LongText): Promise<string> {
  if (typeof text === "string") return text;
  let joined = "";
  for await (const piece of text.pieces) joined += piece;
  expect(joined.length).toBe(text.length);
  return joined;
}

const PNG_HEAD = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// Stands in for the page's decoder: a picture is what starts like a PNG.
const decodes = async (bytes: Uint8Array) => PNG_HEAD.every((byte, i) => bytes[i] === byte);

const MP4_HEAD = new Uint8Array([0, 0, 0, 0x18, ...new TextEncoder().encode("ftypisom"), 0, 0, 2, 0, ...new TextEncoder().encode("isomiso2")]);
const WAV_HEAD = new Uint8Array([...new TextEncoder().encode("RIFF"), 0x24, 0, 0, 0, ...new TextEncoder().encode("WAVEfmt ")]);
// Bytes of no container (a fixed run, so that the test never meets a signature by chance).
const NOISE = new Uint8Array(Array.from({ length: 8192 }, (_, i) => (i * 7919 + 13) % 251));

// The first bytes of real files the players cannot play: an MPEG transport stream (three packets, the
// sync byte 188 bytes apart) and an AIFF sound.
const TS_HEAD = new Uint8Array(188 * 3).map((_, i) => (i % 188 === 0 ? 0x47 : 0xff));
const AIFF_HEAD = new Uint8Array([...new TextEncoder().encode("FORM"), 0, 0, 0x10, 0, ...new TextEncoder().encode("AIFFCOMM")]);

// A file whose bytes went away after it was chosen: every read fails as the browser fails it.
function unreadable(name: string, size: number, reason: "NotFoundError" | "NotReadableError"): File {
  const file = new File([new Uint8Array(size)], name, { type: "video/mp4" });
  const fail = () => Promise.reject(new DOMException("the read failed", reason));
  file.arrayBuffer = fail;
  file.slice = () => Object.assign(new Blob(), { arrayBuffer: fail });
  return file;
}

describe("a file added to the asset library", () => {
  const cases: Array<[string, File, MediaKind, string | null]> = [
    ["an image", new File([new Uint8Array([...PNG_HEAD, 1, 2])], "a.png", { type: "image/png" }), "image", null],
    ["an empty image", new File([], "empty.png", { type: "image/png" }), "image", "empty.png: the file is empty"],
    ["an empty video", new File([], "empty.mp4", { type: "video/mp4" }), "video", "empty.mp4: the file is empty"],
    ["text named as an image", new File(["hello"], "note.png", { type: "image/png" }), "image", "note.png: not a readable image"],
    ["a video", new File([MP4_HEAD, "frames"], "clip.mp4", { type: "video/mp4" }), "video", null],
    ["a sound", new File([WAV_HEAD, "samples"], "tone.wav", { type: "audio/wav" }), "audio", null],
    ["random bytes named as a video", new File([NOISE], "clip.mp4", { type: "video/mp4" }), "video", "clip.mp4: Not a video file"],
    ["random bytes named as a sound", new File([NOISE], "song.mp3", { type: "audio/mpeg" }), "audio", "song.mp3: Not an audio file"],
    ["a sound named as a video", new File([WAV_HEAD, "samples"], "tone.mp4", { type: "video/mp4" }), "video", "tone.mp4: Not a video file"],
    // What the file is decides, not the type its name was given.
    ["a picture where a video goes", new File([new Uint8Array([...PNG_HEAD, 1, 2])], "a.png", { type: "image/png" }), "video", "a.png: Not a video file"],
    ["an MPEG-TS typed as a text", new File([TS_HEAD], "rec.ts", { type: "text/vnd.trolltech.linguist" }), "video", "rec.ts: Unplayable video format MPEG-TS"],
    ["an AIFF", new File([AIFF_HEAD], "take.aiff", { type: "audio/x-aiff" }), "audio", "take.aiff: Unplayable audio format AIFF"],
    ["an AIFF where a video goes", new File([AIFF_HEAD], "take.aiff", { type: "audio/x-aiff" }), "video", "take.aiff: Not a video file"],
    // A name typed in the file dialog that names no file comes as a file of no bytes that cannot be read.
    ["a missing file", unreadable("gone.mp4", 0, "NotFoundError"), "video", "gone.mp4: the file cannot be found"],
    ["a file that may not be read", unreadable("locked.mp4", 0, "NotReadableError"), "video", "locked.mp4: the file cannot be read"],
    ["a picture that went away", unreadable("gone.png", 10, "NotFoundError"), "image", "gone.png: the file cannot be found"],
    // A name that is not UTF-8 reaches the page with U+FFFD: the file is there, but cannot be found by that name.
    ["a file whose name is not UTF-8", unreadable("\uFFFD\uFFFD.mp4", 0, "NotFoundError"), "video", "\uFFFD\uFFFD.mp4: the file's name is not UTF-8"],
    ["a picture whose name is not UTF-8", unreadable("x\uFFFDy.png", 10, "NotReadableError"), "image", "x\uFFFDy.png: the file's name is not UTF-8"],
    ["a file whose name did not reach the page", unreadable("", 10, "NotFoundError"), "video", ": the file's name is not UTF-8"],
  ];
  for (const [name, file, media, refusal] of cases) {
    it(refusal ? `refuses ${name}` : `takes ${name}`, async () => {
      const stored = libraryFile(file, media, decodes);
      if (refusal) await expect(stored).rejects.toThrow(refusal);
      else expect(await whole((await stored).base64)).toBe(Buffer.from(await file.arrayBuffer()).toString("base64"));
    });
  }

  it("stores a sound or video under the type its content shows, and says a file gone while it is sent is missing", async () => {
    const webm = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x82, 0x84, ...new TextEncoder().encode("webm")]);
    expect((await libraryFile(new File([webm], "clip", { type: "" }), "video", decodes)).mimeType).toBe("video/webm");
    expect((await libraryFile(new File([MP4_HEAD], "clip.m4a", { type: "audio/x-m4a" }), "audio", decodes)).mimeType).toBe("audio/mp4");

    // Its first bytes read, then it is gone.
    const file = new File([MP4_HEAD, new Uint8Array(64)], "moved.mp4", { type: "video/mp4" });
    const slice = file.slice.bind(file);
    let reads = 0;
    file.slice = (start?: number, end?: number) => {
      const piece = slice(start, end);
      if (reads++ === 0) return piece;
      return Object.assign(piece, { arrayBuffer: () => Promise.reject(new DOMException("gone", "NotFoundError")) });
    };
    const stored = await libraryFile(file, "video", decodes);
    await expect(whole(stored.base64)).rejects.toThrow("moved.mp4: the file cannot be found");
  });

  it("refuses a file larger than the page may send, before reading it, naming the limit", async () => {
    const scope = globalThis as unknown as { window?: unknown };
    const had = scope.window;
    scope.window = { __TARNIS_INTERNALS__: { invoke: async () => null, mostFileBytes: 2 * 1024 * 1024 } };
    try {
      const atLimit = new File([MP4_HEAD, new Uint8Array(2 * 1024 * 1024 - MP4_HEAD.length)], "at.mp4", { type: "video/mp4" });
      expect((await libraryFile(atLimit, "video", decodes)).media).toBe("video");
      // One byte over; its bytes would throw if read.
      const over = new File([MP4_HEAD, new Uint8Array(2 * 1024 * 1024 + 1 - MP4_HEAD.length)], "big.mp4", { type: "video/mp4" });
      over.slice = () => {
        throw new Error("read");
      };
      await expect(libraryFile(over, "video", decodes)).rejects.toThrow("big.mp4: the file is 3 MiB, more than the 2 MiB one upload can carry here");
    } finally {
      scope.window = had;
    }
  });

  it("goes in as the PNG a HEIF photo decodes to", async () => {
    const png = new Uint8Array([...PNG_HEAD, 9]);
    const heic = new File([new Uint8Array([0, 0, 0, 24])], "IMG_1.HEIC", { type: "image/heic" });
    const stored = await libraryFile(heic, "image", decodes, async () => ({ bytes: png, extension: "png" }));
    expect(stored).toEqual({ media: "image", base64: Buffer.from(png).toString("base64"), mimeType: "image/png" });
  });
});
