import { describe, expect, it } from "vitest";
import { mediaContainer, unplayableContainer } from "./media-container";

const bytes = (...parts: Array<string | number[]>) =>
  new Uint8Array(parts.flatMap((part) => (typeof part === "string" ? [...part].map((c) => c.charCodeAt(0)) : part)));
const zeros = (n: number) => new Array<number>(n).fill(0);
const utf16le = (text: string) => [...text].flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8]);

// MPEG 1 layer III at 128 kbit/s and 44.1 kHz: 417 bytes a frame.
const MP3_FRAME = [0xff, 0xfb, 0x90, 0x64];

describe("the container a file's first bytes show", () => {
  const cases: Array<[string, Uint8Array, string | null, boolean?]> = [
    ["MP4", bytes([0, 0, 0, 0x18], "ftypisom", [0, 0, 2, 0], "isomiso2"), "mp4", true],
    ["QuickTime", bytes([0, 0, 0, 0x14], "ftypqt  ", [0, 0, 2, 0], "qt  "), "mov", true],
    ["QuickTime without ftyp", bytes([0, 0, 0, 8], "wide", [0, 0, 0, 0], "mdat"), "mov", true],
    ["M4A", bytes([0, 0, 0, 0x18], "ftypM4A ", [0, 0, 2, 0], "M4A isom"), "m4a", false],
    ["WebM", bytes([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x82, 0x84], "webm"), "webm", true],
    ["Matroska", bytes([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x82, 0x88], "matroska"), "mkv", true],
    ["AVI", bytes("RIFF", zeros(4), "AVI LIST"), "avi", true],
    ["WAV", bytes("RIFF", [0x24, 0, 0, 0], "WAVEfmt "), "wav", false],
    ["OGG", bytes("OggS", [0, 2, 0, 0]), "ogg", true],
    ["FLAC", bytes("fLaC", [0, 0, 0, 0x22]), "flac", false],
    ["ADTS AAC", bytes([0xff, 0xf1, 0x50, 0x80, 0x02, 0x1f, 0xfc]), "aac", false],
    ["ID3 tag", bytes("ID3", [4, 0, 0, 0, 0, 0x08, 0x0f]), "mp3", false],
    ["two MP3 frames", bytes(MP3_FRAME, zeros(413), MP3_FRAME), "mp3", false],
    ["a lone MP3 frame header", bytes(MP3_FRAME, zeros(600)), null],
    ["UTF-16LE text", bytes([0xff, 0xfe], utf16le("saved notes: the rain scene, take two")), null],
    ["text beginning ID3", bytes("ID3 tags name the artist and the title"), null],
    ["ID3 tag of an unknown version", bytes("ID3", [5, 0, 0, 0, 0, 0, 0]), null],
    ["HEIC photo", bytes([0, 0, 0, 0x18], "ftypheic", zeros(4), "mif1heic"), null],
    ["WebP picture", bytes("RIFF", zeros(4), "WEBPVP8 "), null],
    ["PNG", bytes([0x89], "PNG\r\n", [0x1a], "\n"), null],
    ["HTML page", bytes("<!DOCTYPE html><html>"), null],
    ["empty", bytes(), null],
  ];
  for (const [name, head, extension, video] of cases) {
    it(`${name}: ${extension ?? "none"}`, () => {
      const found = mediaContainer(head);
      expect(found?.extension ?? null).toBe(extension);
      if (found) expect(found.canHoldVideo).toBe(video);
    });
  }
});

// Transport-stream packets: the sync byte, then the rest of the packet.
const packets = (count: number, size: number, syncAt: number) =>
  Array.from({ length: count }, () => [...zeros(syncAt), 0x47, ...new Array<number>(size - syncAt - 1).fill(0x10)]).flat();

describe("a real sound or video the players cannot play", () => {
  const cases: Array<[string, Uint8Array, string | null, boolean?]> = [
    ["MPEG-TS", bytes(packets(3, 188, 0)), "MPEG-TS", true],
    ["M2TS, each packet after its time code", bytes(packets(3, 192, 4)), "MPEG-TS", true],
    ["MPEG program stream", bytes([0, 0, 1, 0xba, 0x44]), "MPEG-PS", true],
    ["FLV", bytes("FLV", [1, 5, 0, 0, 0, 9]), "FLV", true],
    ["ASF", bytes([0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c]), "WMV/WMA (ASF)", true],
    ["AIFF", bytes("FORM", [0, 0, 0x10, 0], "AIFFCOMM"), "AIFF", false],
    ["AIFF-C", bytes("FORM", [0, 0, 0x10, 0], "AIFCFVER"), "AIFF", false],
    ["AMR", bytes("#!AMR\n", [0x3c]), "AMR", false],
    ["CAF", bytes("caff", [0, 1, 0, 0]), "CAF", false],
    ["MIDI", bytes("MThd", [0, 0, 0, 6, 0, 1]), "MIDI", false],
    ["Sun audio", bytes(".snd", [0, 0, 0, 0x18]), "AU", false],
    // Chance bytes: one sync byte without the next packet's, another IFF file, words.
    ["text opening with G", bytes("Good morning, this is the script of episode one", zeros(400)), null],
    ["an IFF picture", bytes("FORM", [0, 0, 0x10, 0], "ILBMBMHD"), null],
    ["text about MIDI", bytes("MThd is how a MIDI file opens"), null],
    ["empty", bytes(), null],
  ];
  for (const [name, head, format, video] of cases) {
    it(`${name}: ${format ?? "none"}`, () => {
      const found = unplayableContainer(head);
      expect(found?.name ?? null).toBe(format);
      if (found) expect(found.canHoldVideo).toBe(video);
      // None of them passes for a container the players play.
      expect(mediaContainer(head)).toBeNull();
    });
  }
});
