import { describe, expect, it } from "vitest";
import { captureNamer, isMp4Type } from "./media";

describe("desk media", () => {
  it("MP4 is MP4 whatever codecs it names", () => {
    expect(["video/mp4", "Video/MP4; codecs=avc1", "video/webm", "video/mp4x"].map(isMp4Type)).toEqual([true, true, false, false]);
  });

  it("captures are numbered from 1", () => {
    const next = captureNamer();
    expect([next(), next()]).toEqual(["director-capture-1.png", "director-capture-2.png"]);
  });
});
