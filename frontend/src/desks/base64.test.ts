import { describe, expect, it } from "vitest";
import { base64ByTable, base64OfBytes, bytesOfBase64 } from "./base64";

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
