import { describe, expect, it } from "vitest";
import { PANORAMA_FOV, clampFov, panoramaRequest, storedPath } from "./panorama";

describe("panoramas", () => {
  it("asks for a 2:1 equirectangular picture of the prompt", () => {
    const request = panoramaRequest(" 雨夜古镇 ", "m1");
    expect(request).toMatchObject({ model: "m1", size: "2048x1024", aspect_ratio: "2:1", reference_images: [] });
    expect(request.prompt.startsWith("雨夜古镇\n")).toBe(true);
  });

  it.each([
    ["p1/images/a.png", "/home/u/projects", "/home/u/projects/p1/images/a.png"],
    ["p1/images/a.png", "/home/u/projects/", "/home/u/projects/p1/images/a.png"],
    ["/data/images/a.png", "/home/u/projects", "/data/images/a.png"],
    ["C:/data/a.png", "D:/p", "C:/data/a.png"],
    ["/data/images/a.png", null, "/data/images/a.png"],
  ])("%s kept under %s lies at %s", (reply, root, path) => {
    expect(storedPath(reply, root)).toBe(path);
  });

  it("keeps the field of view in its range, in whole degrees", () => {
    expect([clampFov(10), clampFov(75.4), clampFov(200), clampFov(Number.NaN)]).toEqual([30, 75, 110, PANORAMA_FOV.initial]);
  });
});
