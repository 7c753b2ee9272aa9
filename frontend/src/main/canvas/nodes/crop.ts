// The crop tool's rectangle: the largest cut of an aspect ratio centred in the image, in pixels.

export const CROP_RATIOS = ["1:1", "16:9", "9:16", "4:3", "3:4"];

export interface CropRect {
  cropX: number;
  cropY: number;
  cropWidth: number;
  cropHeight: number;
}

export function centredCrop(width: number, height: number, ratio: string): CropRect | null {
  const [w, h] = ratio.split(":").map(Number);
  if (!(width > 0 && height > 0 && w > 0 && h > 0)) return null;
  let cropWidth = width;
  let cropHeight = Math.round((width * h) / w);
  if (cropHeight > height) {
    cropHeight = height;
    cropWidth = Math.round((height * w) / h);
  }
  return {
    cropX: Math.floor((width - cropWidth) / 2),
    cropY: Math.floor((height - cropHeight) / 2),
    cropWidth,
    cropHeight,
  };
}
