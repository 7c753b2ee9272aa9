import { describe, expect, it } from "vitest";
import { BASE64_SLICE, base64InSlices, bytesOfBase64 } from "./base64";

describe("base64 of a recording", () => {
  it.each([0, 1, BASE64_SLICE - 1, BASE64_SLICE, BASE64_SLICE + 1, 3 * BASE64_SLICE + 2, 1_000_003])(
    "%i bytes encoded slice by slice equal the whole encoding",
    (length) => {
      const bytes = new Uint8Array(length);
      for (let i = 0; i < length; i++) bytes[i] = (i * 131 + (i >> 8)) & 0xff;
      const text = base64InSlices(bytes);
      expect(text).toBe(Buffer.from(bytes).toString("base64"));
      expect(bytesOfBase64(text)).toEqual(bytes);
    },
    // The megabyte case takes about a second alone, several on a busy machine.
    30_000,
  );
});
