// Recordings reach the back end as standard base64 of their bytes, read straight from the blob rather than
// through a data URL. The bytes are turned into a binary string a slice at a time: one call with a whole
// recording would overflow the call stack.

export const BASE64_SLICE = 32768;

export function base64InSlices(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += BASE64_SLICE) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_SLICE));
  }
  return btoa(binary);
}

export async function base64OfBlob(blob: Blob): Promise<string> {
  return base64InSlices(new Uint8Array(await blob.arrayBuffer()));
}

/** The bytes of standard base64 text. */
export function bytesOfBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
