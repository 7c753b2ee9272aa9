import { describe, expect, it } from "vitest";
import { CROP_RATIOS, centredCrop, cropFromScreen, fitCrop, screenFromCrop } from "./crop";

describe("the crop rectangle", () => {
  it("starts as the largest centred cut of the ratio", () => {
    expect(centredCrop(1920, 1080, "1:1")).toEqual({ cropX: 420, cropY: 0, cropWidth: 1080, cropHeight: 1080 });
    expect(centredCrop(1000, 1000, "16:9")).toEqual({ cropX: 0, cropY: 218, cropWidth: 1000, cropHeight: 563 });
    expect(centredCrop(1080, 1920, "9:16")).toEqual({ cropX: 0, cropY: 0, cropWidth: 1080, cropHeight: 1920 });
    expect(centredCrop(0, 10, "1:1")).toBeNull();
    expect(centredCrop(10, 10, "free")).toBeNull();
  });

  // A 1200 × 800 image drawn at half size; the user moved the rectangle to (50, 40) on screen, 200 wide.
  const dragged = { x: 50, y: 40, width: 200, height: 1 };
  const cases: Array<[string, { cropX: number; cropY: number; cropWidth: number; cropHeight: number }]> = [
    ["1:1", { cropX: 100, cropY: 80, cropWidth: 400, cropHeight: 400 }],
    ["16:9", { cropX: 100, cropY: 80, cropWidth: 400, cropHeight: 225 }],
    ["9:16", { cropX: 100, cropY: 80, cropWidth: 400, cropHeight: 711 }],
    ["4:3", { cropX: 100, cropY: 80, cropWidth: 400, cropHeight: 300 }],
    ["3:4", { cropX: 100, cropY: 80, cropWidth: 400, cropHeight: 533 }],
  ];

  for (const [ratio, expected] of cases) {
    it(`sends the four numbers of a dragged rectangle at ${ratio}`, () => {
      const crop = cropFromScreen(dragged, 0.5, 1200, 800, ratio)!;
      expect(crop).toEqual(expected);
      const [w, h] = ratio.split(":").map(Number);
      expect(Math.abs(crop.cropWidth / crop.cropHeight - w / h)).toBeLessThan(0.01);
      expect(crop.cropX + crop.cropWidth).toBeLessThanOrEqual(1200);
      expect(crop.cropY + crop.cropHeight).toBeLessThanOrEqual(800);
    });
  }

  it("covers every ratio the tool offers", () => {
    expect(cases.map(([ratio]) => ratio)).toEqual(CROP_RATIOS);
  });

  it("keeps a rectangle dragged or grown past the edges inside the image", () => {
    expect(fitCrop({ cropX: -50, cropY: 700, cropWidth: 5000, cropHeight: 10 }, 1200, 800, "16:9")).toEqual({
      cropX: 0,
      cropY: 125,
      cropWidth: 1200,
      cropHeight: 675,
    });
    expect(fitCrop({ cropX: 10, cropY: 10, cropWidth: 1, cropHeight: 1 }, 1200, 800, "1:1")).toEqual({
      cropX: 10,
      cropY: 10,
      cropWidth: 8,
      cropHeight: 8,
    });
    expect(cropFromScreen(dragged, 0, 1200, 800, "1:1")).toBeNull();
  });

  it("draws a crop where it lies on screen", () => {
    expect(screenFromCrop({ cropX: 100, cropY: 80, cropWidth: 400, cropHeight: 300 }, 0.5)).toEqual({ x: 50, y: 40, width: 200, height: 150 });
  });
});
