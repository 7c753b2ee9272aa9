// The crop tool's rectangle, in the image's pixels: it starts as the largest cut of the aspect ratio
// centred in the image, and wherever the user drags or resizes it on screen it stays inside the image,
// at the ratio, in whole pixels.

export const CROP_RATIOS = ["1:1", "16:9", "9:16", "4:3", "3:4"];

/** The smallest side a crop keeps, in image pixels. */
export const MIN_CROP_SIDE = 8;

export interface CropRect {
  cropX: number;
  cropY: number;
  cropWidth: number;
  cropHeight: number;
}

/** A rectangle on screen (the tool's stage), in screen pixels. */
export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Width over height of "w:h"; null for anything else. */
export function ratioValue(ratio: string): number | null {
  const [w, h] = ratio.split(":").map(Number);
  return w > 0 && h > 0 && Number.isFinite(w / h) ? w / h : null;
}

export function centredCrop(width: number, height: number, ratio: string): CropRect | null {
  const r = ratioValue(ratio);
  if (!(width > 0 && height > 0) || r === null) return null;
  const rect = fitCrop({ cropX: 0, cropY: 0, cropWidth: width, cropHeight: height }, width, height, ratio)!;
  return { ...rect, cropX: Math.floor((width - rect.cropWidth) / 2), cropY: Math.floor((height - rect.cropHeight) / 2) };
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/**
 * The rectangle kept inside an image of `width` × `height` at the ratio: its width decides (its height
 * follows, rounded), shrunk when it does not fit, at least MIN_CROP_SIDE on its shorter side, then moved
 * in. Null when the image or the ratio is not valid.
 */
export function fitCrop(rect: CropRect, width: number, height: number, ratio: string): CropRect | null {
  const r = ratioValue(ratio);
  if (!(width > 0 && height > 0) || r === null) return null;
  const largestWidth = Math.min(width, Math.floor(height * r));
  const smallestWidth = Math.min(largestWidth, Math.ceil(r >= 1 ? MIN_CROP_SIDE * r : MIN_CROP_SIDE));
  const cropWidth = Math.max(1, Math.round(clamp(rect.cropWidth, smallestWidth, largestWidth)));
  const cropHeight = Math.max(1, Math.min(height, Math.round(cropWidth / r)));
  return {
    cropX: Math.round(clamp(rect.cropX, 0, width - cropWidth)),
    cropY: Math.round(clamp(rect.cropY, 0, height - cropHeight)),
    cropWidth,
    cropHeight,
  };
}

/** The crop an on-screen rectangle names, the image drawn at `scale` screen pixels per image pixel. */
export function cropFromScreen(screen: ScreenRect, scale: number, width: number, height: number, ratio: string): CropRect | null {
  if (!(scale > 0)) return null;
  return fitCrop(
    { cropX: screen.x / scale, cropY: screen.y / scale, cropWidth: screen.width / scale, cropHeight: screen.height / scale },
    width,
    height,
    ratio,
  );
}

/** Where a crop is drawn on screen. */
export const screenFromCrop = (crop: CropRect, scale: number): ScreenRect => ({
  x: crop.cropX * scale,
  y: crop.cropY * scale,
  width: crop.cropWidth * scale,
  height: crop.cropHeight * scale,
});
