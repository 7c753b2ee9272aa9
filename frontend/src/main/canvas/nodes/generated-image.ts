// The image generation every image-making view shares: the request for a prompt at a ratio with its
// reference pictures, and the generated picture stored in the project with a preview.

import type { GenerateImageRequest } from "../../../api/generation";
import { prepareNodeImageSource, type ProjectPlace } from "../../../api/image-processing";
import { errorText } from "../../../api/page-api";

export const ASPECT_RATIOS = ["1:1", "16:9", "9:16", "4:3", "3:4", "21:9"];

// The pixel size asked for with each ratio.
const IMAGE_SIZES: Record<string, string> = {
  "1:1": "1024x1024",
  "16:9": "1280x720",
  "9:16": "720x1280",
  "4:3": "1024x768",
  "3:4": "768x1024",
  "21:9": "1344x576",
};

/** The request for one picture; an empty model text leaves the choice to the relay. */
export function imageRequest(prompt: string, model: string, aspectRatio: string, references: string[]): GenerateImageRequest {
  return { prompt, model, size: IMAGE_SIZES[aspectRatio] ?? IMAGE_SIZES["1:1"], aspect_ratio: aspectRatio, reference_images: references };
}

/** The node data for a generated image: stored with a preview, or as the source itself when that fails. */
export async function storedImage(source: string, place: ProjectPlace): Promise<Record<string, unknown>> {
  try {
    const prepared = await prepareNodeImageSource(source, place);
    return { imageUrl: prepared.imagePath, previewImageUrl: prepared.previewImagePath, aspectRatio: prepared.aspectRatio };
  } catch (error) {
    console.warn("the generated image is shown from its source, storing it failed:", errorText(error));
    return { imageUrl: source, previewImageUrl: source };
  }
}
