import { describe, expect, it } from "vitest";
import type { LongText } from "../../api/page-api";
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

describe("a file added to the asset library", () => {
  const cases: Array<[string, File, string | null]> = [
    ["an image", new File([new Uint8Array([...PNG_HEAD, 1, 2])], "a.png", { type: "image/png" }), null],
    ["an empty image", new File([], "empty.png", { type: "image/png" }), "empty.png: the file is empty"],
    ["an empty video", new File([], "empty.mp4", { type: "video/mp4" }), "empty.mp4: the file is empty"],
    ["text named as an image", new File(["hello"], "note.png", { type: "image/png" }), "note.png: not a readable image"],
    ["a document", new File(["%PDF"], "doc.pdf", { type: "application/pdf" }), "doc.pdf: not an image, video or audio file"],
    ["a video", new File([MP4_HEAD, "frames"], "clip.mp4", { type: "video/mp4" }), null],
    ["a sound", new File([WAV_HEAD, "samples"], "tone.wav", { type: "audio/wav" }), null],
    ["random bytes named as a video", new File([NOISE], "clip.mp4", { type: "video/mp4" }), "clip.mp4: Not a video file"],
    ["random bytes named as a sound", new File([NOISE], "song.mp3", { type: "audio/mpeg" }), "song.mp3: Not an audio file"],
    ["a sound named as a video", new File([WAV_HEAD, "samples"], "tone.mp4", { type: "video/mp4" }), "tone.mp4: Not a video file"],
  ];
  for (const [name, file, refusal] of cases) {
    it(refusal ? `refuses ${name}` : `takes ${name}`, async () => {
      const stored = libraryFile(file, decodes);
      if (refusal) await expect(stored).rejects.toThrow(refusal);
      else expect(await whole((await stored).base64)).toBe(Buffer.from(await file.arrayBuffer()).toString("base64"));
    });
  }

  it("refuses a file larger than the page may send, before reading it, naming the limit", async () => {
    const scope = globalThis as unknown as { window?: unknown };
    const had = scope.window;
    scope.window = { __TARNIS_INTERNALS__: { invoke: async () => null, mostFileBytes: 2 * 1024 * 1024 } };
    try {
      const atLimit = new File([MP4_HEAD, new Uint8Array(2 * 1024 * 1024 - MP4_HEAD.length)], "at.mp4", { type: "video/mp4" });
      expect((await libraryFile(atLimit, decodes)).media).toBe("video");
      // One byte over; its bytes would throw if read.
      const over = new File([MP4_HEAD, new Uint8Array(2 * 1024 * 1024 + 1 - MP4_HEAD.length)], "big.mp4", { type: "video/mp4" });
      over.slice = () => {
        throw new Error("read");
      };
      await expect(libraryFile(over, decodes)).rejects.toThrow("big.mp4: the file is 3 MiB, more than the 2 MiB one upload can carry here");
    } finally {
      scope.window = had;
    }
  });

  it("goes in as the PNG a HEIF photo decodes to", async () => {
    const png = new Uint8Array([...PNG_HEAD, 9]);
    const heic = new File([new Uint8Array([0, 0, 0, 24])], "IMG_1.HEIC", { type: "image/heic" });
    const stored = await libraryFile(heic, decodes, async () => ({ bytes: png, extension: "png" }));
    expect(stored).toEqual({ media: "image", base64: Buffer.from(png).toString("base64"), mimeType: "image/png" });
  });
});
