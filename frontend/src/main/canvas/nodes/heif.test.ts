import { describe, expect, it } from "vitest";
import { imageExtension, isHeif } from "./heif";

const ftyp = (brand: string) => new Uint8Array([0, 0, 0, 24, ...new TextEncoder().encode(`ftyp${brand}`), 0, 0, 0, 0]);

describe("recognising HEIF photos", () => {
  it("trusts the file's type box over its name", () => {
    expect(isHeif("IMG_1.jpg", "image/jpeg", ftyp("heic"))).toBe(true);
    expect(isHeif("photo", "", ftyp("mif1"))).toBe(true);
    expect(isHeif("clip.heic", "image/heic", ftyp("isom"))).toBe(false);
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 0, 0, 13]);
    expect(isHeif("a.png", "image/png", png)).toBe(false);
    expect(isHeif("IMG_2.HEIC", "", new Uint8Array(4))).toBe(true);
    expect(isHeif("x", "image/heif-sequence", new Uint8Array(0))).toBe(true);
  });

  it("stores uploads under their own extension", () => {
    expect(["a.JPG", "b.webp", "noext", "c.tar.gz"].map(imageExtension)).toEqual(["jpg", "webp", "png", "gz"]);
  });
});
