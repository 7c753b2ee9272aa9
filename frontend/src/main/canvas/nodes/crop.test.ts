import { describe, expect, it } from "vitest";
import { centredCrop } from "./crop";

describe("the crop rectangle", () => {
  it("is the largest centred cut of the ratio", () => {
    expect(centredCrop(1920, 1080, "1:1")).toEqual({ cropX: 420, cropY: 0, cropWidth: 1080, cropHeight: 1080 });
    expect(centredCrop(1000, 1000, "16:9")).toEqual({ cropX: 0, cropY: 218, cropWidth: 1000, cropHeight: 563 });
    expect(centredCrop(1080, 1920, "9:16")).toEqual({ cropX: 0, cropY: 0, cropWidth: 1080, cropHeight: 1920 });
    expect(centredCrop(0, 10, "1:1")).toBeNull();
    expect(centredCrop(10, 10, "free")).toBeNull();
  });
});
