// Recordings and picked files reach the back end as standard base64 of their bytes, read straight from the
// blob rather than through a data URL. The browser's own encoder does it where it has one; elsewhere a
// table encoder writes the text's bytes into one buffer (turning the bytes into a binary string first
// costs seconds for a video of tens of megabytes).

type WithBase64 = Uint8Array & { toBase64?: () => string };
type Uint8ArrayWithBase64 = typeof Uint8Array & { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> };

const ALPHABET = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
const PAD = 0x3d; // "="

/** Standard base64 of the bytes, without the browser's encoder. */
export function base64ByTable(bytes: Uint8Array): string {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let at = 0;
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[at++] = ALPHABET[n >>> 18];
    out[at++] = ALPHABET[(n >>> 12) & 63];
    out[at++] = ALPHABET[(n >>> 6) & 63];
    out[at++] = ALPHABET[n & 63];
  }
  const left = bytes.length - i;
  if (left > 0) {
    const n = (bytes[i] << 16) | (left > 1 ? bytes[i + 1] << 8 : 0);
    out[at++] = ALPHABET[n >>> 18];
    out[at++] = ALPHABET[(n >>> 12) & 63];
    out[at++] = left > 1 ? ALPHABET[(n >>> 6) & 63] : PAD;
    out[at++] = PAD;
  }
  return new TextDecoder().decode(out);
}

export function base64OfBytes(bytes: Uint8Array): string {
  const native = (bytes as WithBase64).toBase64;
  return typeof native === "function" ? native.call(bytes) : base64ByTable(bytes);
}

export async function base64OfBlob(blob: Blob): Promise<string> {
  return base64OfBytes(new Uint8Array(await blob.arrayBuffer()));
}

/** The bytes of standard base64 text. */
export function bytesOfBase64(text: string): Uint8Array<ArrayBuffer> {
  const native = (Uint8Array as Uint8ArrayWithBase64).fromBase64;
  if (typeof native === "function") return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Bytes read from a file for one piece of its base64: a whole number of three-byte groups, so the pieces join. */
export const PIECE_BYTES = 3 * 1024 * 1024;

/**
 * The base64 of a file (or any blob) made a piece at a time: each piece is read from the blob and encoded
 * when asked for, so that only a piece or two of the file is ever held, never the whole file or its text.
 */
export function base64Pieces(blob: Blob, pieceBytes = PIECE_BYTES): { length: number; pieces: AsyncIterable<string> } {
  const step = Math.max(3, pieceBytes - (pieceBytes % 3));
  return {
    length: Math.ceil(blob.size / 3) * 4,
    pieces: (async function* () {
      for (let at = 0; at < blob.size; at += step) yield base64OfBytes(new Uint8Array(await blob.slice(at, at + step).arrayBuffer()));
    })(),
  };
}
