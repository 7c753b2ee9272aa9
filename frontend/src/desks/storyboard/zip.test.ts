import { unzipSync, strFromU8 } from "fflate";
import { describe, expect, it } from "vitest";
import { frameFromScene } from "./frames";
import { emptySornScene } from "./scene";
import { storyboardZip, zipDataUrl, zipPictureName, ZIP_JSON_NAME } from "./zip";

describe("the storyboard as a ZIP", () => {
  it("holds one PNG per frame, in order and named by title, and the frames' JSON, bytes unchanged", async () => {
    const frames = ["开场", "他/她", "开场", ""].map((title) => frameFromScene(emptySornScene(), title));
    const pictures = new Map(frames.map((f, i) => [f.id, new Uint8Array([0x89, 0x50, 0x4e, 0x47, i, 255 - i])]));
    const zip = await storyboardZip(frames, async (f) => pictures.get(f.id)!);
    const files = unzipSync(zip);
    expect(Object.keys(files)).toEqual(["01-开场.png", "02-他_她.png", "03-开场.png", "04-分镜.png", ZIP_JSON_NAME]);
    frames.forEach((f, i) => expect(files[zipPictureName(i, f.title, frames.length)]).toEqual(pictures.get(f.id)));
    expect(JSON.parse(strFromU8(files[ZIP_JSON_NAME]))).toEqual(frames);
  });

  it("numbers with as many digits as the storyboard needs, and goes as a ZIP address", () => {
    expect(zipPictureName(4, "远景", 120)).toBe("005-远景.png");
    expect(zipDataUrl(new Uint8Array([80, 75, 5, 6]))).toBe("data:application/zip;base64,UEsFBg==");
  });
});
