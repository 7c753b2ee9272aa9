import { describe, expect, it } from "vitest";
import { captureNamer, pickRecorderType, STORYBOARD_MP4_TYPES, VIEWFINDER_MP4_TYPES } from "./media";

describe("recorder type", () => {
  it("is the first supported MP4 type, or none", () => {
    const only = (supported: string[]) => (type: string) => supported.includes(type);
    expect(pickRecorderType(VIEWFINDER_MP4_TYPES, only(["video/mp4", "video/mp4;codecs=avc1.4D401E,mp4a.40.2"]))).toBe(
      "video/mp4;codecs=avc1.4D401E,mp4a.40.2",
    );
    expect(pickRecorderType(STORYBOARD_MP4_TYPES, only(["video/webm"]))).toBeNull();
  });

  it("captures are numbered from 1", () => {
    const next = captureNamer();
    expect([next(), next()]).toEqual(["director-capture-1.png", "director-capture-2.png"]);
  });
});
