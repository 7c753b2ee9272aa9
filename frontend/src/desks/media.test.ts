import { describe, expect, it, vi } from "vitest";
import { assetNamesOfListing, captureNamer, isMp4Type } from "./media";

describe("desk media", () => {
  it("MP4 is MP4 whatever codecs it names", () => {
    expect(["video/mp4", "Video/MP4; codecs=avc1", "video/webm", "video/mp4x"].map(isMp4Type)).toEqual([true, true, false, false]);
  });

  it("reads the asset names of the project's listing", () => {
    const listing = "Project: p1\n3 assets:\n  [p1/a] director-capture-2 (reference)\n  [p1/b] 雨夜 (2) 定稿 (image)\n  [p1/c]  (reference)";
    expect(assetNamesOfListing(listing)).toEqual(["director-capture-2", "雨夜 (2) 定稿", ""]);
    expect(assetNamesOfListing("Project: unknown\n0 assets:\n")).toEqual([]);
  });
});

describe("capture names", () => {
  it("continue after the project's highest capture, whatever else it holds", async () => {
    const held = ["director-capture-2", "director-capture-9", "director-capture-10 copy", "my director-capture-40", "director-capture-x", "截图 10:00:00"];
    const next = captureNamer(async () => held);
    expect([await next(), await next()]).toEqual(["director-capture-10.png", "director-capture-11.png"]);
  });

  it("start at 1 in a project without captures, and never repeat while the listing lags behind", async () => {
    const next = captureNamer(async () => []);
    expect(await next()).toBe("director-capture-1.png");
    // Taken at once, each waiting for the same listing.
    expect(await Promise.all([next(), next(), next()])).toEqual(["director-capture-2.png", "director-capture-3.png", "director-capture-4.png"]);
  });

  it("a page loaded afresh continues from what the project holds", async () => {
    const project: string[] = [];
    const listed = async () => project;
    for (const page of [captureNamer(listed), captureNamer(listed)]) {
      for (let i = 0; i < 2; i++) project.push((await page()).replace(/\.png$/, ""));
    }
    expect(project).toEqual(["director-capture-1", "director-capture-2", "director-capture-3", "director-capture-4"]);
  });

  it("a listing that fails leaves the page counting on from its own last", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const answers = [Promise.resolve(["director-capture-5"]), Promise.reject(new Error("offline"))];
    const next = captureNamer(() => answers.shift()!);
    expect([await next(), await next()]).toEqual(["director-capture-6.png", "director-capture-7.png"]);
  });
});
