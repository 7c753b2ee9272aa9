// A picked image file turned into what the back end stores: its bytes as they are, or, for a HEIF photo
// (which the back end cannot read), the decoded picture encoded as PNG in the page.

import { readChosen } from "../../assets/chosen-file";
import { decodeHeif } from "./heif-decode";
import { imageExtension, isHeif } from "./heif";

async function pngOf(width: number, height: number, rgba: Uint8ClampedArray): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D canvas for the decoded photo");
  context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
  const blob = await canvas.convertToBlob({ type: "image/png" });
  return new Uint8Array(await blob.arrayBuffer());
}

export async function uploadableImage(file: File, onDecoding: () => void): Promise<{ bytes: Uint8Array; extension: string }> {
  const bytes = new Uint8Array(await readChosen(file, () => file.arrayBuffer()));
  if (!isHeif(file.name, file.type, bytes.subarray(0, 16))) return { bytes, extension: imageExtension(file.name) };
  onDecoding();
  const image = await decodeHeif(bytes);
  return { bytes: await pngOf(image.width, image.height, image.data), extension: "png" };
}
