// The preview the phone watches: the desk camera's picture with its longer side at most 640 pixels, as a
// JPEG of quality 0.6.

export const PREVIEW_LONGER_SIDE = 640;
export const PREVIEW_JPEG_QUALITY = 0.6;

/** The preview's size for a canvas of `width` × `height`: never larger, each side at least 2 pixels. */
export function previewSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, PREVIEW_LONGER_SIDE / Math.max(width, height, 1));
  return { width: Math.max(2, Math.floor(width * scale)), height: Math.max(2, Math.floor(height * scale)) };
}

/**
 * The preview of a view of `width` × `height`: `render` draws it at the preview's own size (straight from
 * the 3D scene, never scaled down from a bigger picture), encoded as a JPEG data URL.
 */
export function previewJpeg(width: number, height: number, render: (size: { width: number; height: number }) => HTMLCanvasElement): string | null {
  if (width === 0 || height === 0) return null;
  return render(previewSize(width, height)).toDataURL("image/jpeg", PREVIEW_JPEG_QUALITY);
}
