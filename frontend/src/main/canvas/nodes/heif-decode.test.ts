import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { decodeHeif } from "./heif-decode";

describe("decoding a HEIF photo", () => {
  it("gives the primary image's pixels", async () => {
    // 64 × 48, red at the top fading to blue at the bottom.
    const image = await decodeHeif(readFileSync(new URL("./fixtures/gradient-64x48.heic", import.meta.url)));
    expect([image.width, image.height, image.data.length]).toEqual([64, 48, 64 * 48 * 4]);
    const pixel = (x: number, y: number) => Array.from(image.data.slice((y * 64 + x) * 4, (y * 64 + x) * 4 + 4));
    const [top, bottom] = [pixel(10, 0), pixel(10, 47)];
    expect(top[0]).toBeGreaterThan(200);
    expect(top[2]).toBeLessThan(40);
    expect(bottom[2]).toBeGreaterThan(200);
    expect(bottom[0]).toBeLessThan(40);
    expect(top[3]).toBe(255);
  });

  it("refuses bytes that are no HEIF file", async () => {
    await expect(decodeHeif(new Uint8Array([1, 2, 3, 4]))).rejects.toThrow();
  });
});
