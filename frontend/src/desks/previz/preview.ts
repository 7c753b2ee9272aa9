// The preview the phone watches: the scene scaled down so that its longer side is at most 640 pixels,
// as a JPEG of quality 0.6.

export const PREVIEW_LONGER_SIDE = 640;
export const PREVIEW_JPEG_QUALITY = 0.6;

/** The preview's size for a canvas of `width` × `height`: never larger, each side at least 2 pixels. */
export function previewSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, PREVIEW_LONGER_SIDE / Math.max(width, height, 1));
  return { width: Math.max(2, Math.floor(width * scale)), height: Math.max(2, Math.floor(height * scale)) };
}

let scratch: HTMLCanvasElement | null = null;

/** Draws `source` onto a preview-sized canvas and answers it as a JPEG data URL. */
export function previewJpeg(source: HTMLCanvasElement): string | null {
  if (source.width === 0 || source.height === 0) return null;
  const size = previewSize(source.width, source.height);
  scratch ??= document.createElement("canvas");
  scratch.width = size.width;
  scratch.height = size.height;
  const context = scratch.getContext("2d");
  if (!context) return null;
  context.drawImage(source, 0, 0, size.width, size.height);
  return scratch.toDataURL("image/jpeg", PREVIEW_JPEG_QUALITY);
}
