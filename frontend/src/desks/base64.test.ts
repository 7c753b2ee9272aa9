import { describe, expect, it } from "vitest";
import { base64ByTable, base64OfBytes, base64Pieces, bytesOfBase64 } from "./base64";

describe("base64 of a recording", () => {
  it.each([0, 1, 2, 3, 4, 5, 32_767, 98_306, 1_000_003])("%i bytes encode as the standard encoding, both ways", (length) => {
    const bytes = new Uint8Array(length);
    for (let i = 0; i < length; i++) bytes[i] = (i * 131 + (i >> 8)) & 0xff;
    const standard = Buffer.from(bytes).toString("base64");
    expect(base64ByTable(bytes)).toBe(standard);
    expect(base64OfBytes(bytes)).toBe(standard);
    // Compared as buffers: a deep comparison of a megabyte element by element takes seconds.
    expect(Buffer.from(bytesOfBase64(standard)).equals(Buffer.from(bytes))).toBe(true);
  });

  it("encodes a view of part of a larger buffer by its own bytes only", () => {
    const whole = Uint8Array.from([9, 1, 2, 3, 4, 9]);
    expect(base64ByTable(whole.subarray(1, 5))).toBe(Buffer.from([1, 2, 3, 4]).toString("base64"));
  });
});

describe("base64 of a file made a piece at a time", () => {
  it.each([0, 1, 2, 3, 4, 7, 8, 9, 1000])("%i bytes in pieces join to the whole encoding", async (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 37 + 5) & 0xff);
    for (const pieceBytes of [1, 3, 4, 8, 999, 3 * 1024 * 1024]) {
      const text = base64Pieces(new Blob([bytes]), pieceBytes);
      const pieces: string[] = [];
      for await (const piece of text.pieces) pieces.push(piece);
      expect(pieces.join("")).toBe(Buffer.from(bytes).toString("base64"));
      expect(text.length).toBe(pieces.join("").length);
      // Every piece but the last is whole groups, with no padding.
      for (const piece of pieces.slice(0, -1)) expect(piece).not.toContain("=");
    }
  });
});
