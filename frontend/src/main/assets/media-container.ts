// What kind of audio or video file a file is, from the container's signature in its first bytes: the
// back end's own table (core/media_container), so the page refuses a chosen file that is no sound or
// video before it sends a byte of it.

export interface MediaContainer {
  /** Lower case, without the dot: "mp4", "webm", "wav" ... */
  extension: string;
  /** False for containers of sound alone (WAV, MP3, M4A, FLAC, AAC). */
  canHoldVideo: boolean;
}

/** How many leading bytes the signatures need at most (an MP3's first frame and the next one's header). */
export const MEDIA_HEAD_BYTES = 4096;

const MP4: MediaContainer = { extension: "mp4", canHoldVideo: true };
const MOV: MediaContainer = { extension: "mov", canHoldVideo: true };
const M4A: MediaContainer = { extension: "m4a", canHoldVideo: false };
const WEBM: MediaContainer = { extension: "webm", canHoldVideo: true };
const MATROSKA: MediaContainer = { extension: "mkv", canHoldVideo: true };
const AVI: MediaContainer = { extension: "avi", canHoldVideo: true };
const WAV: MediaContainer = { extension: "wav", canHoldVideo: false };
const MP3: MediaContainer = { extension: "mp3", canHoldVideo: false };
const AAC: MediaContainer = { extension: "aac", canHoldVideo: false };
const OGG: MediaContainer = { extension: "ogg", canHoldVideo: true };
const FLAC: MediaContainer = { extension: "flac", canHoldVideo: false };

const ascii = (b: Uint8Array, from: number, length: number) => String.fromCharCode(...b.subarray(from, from + length));
const has = (b: Uint8Array, signature: string, offset = 0) => b.length >= offset + signature.length && ascii(b, offset, signature.length) === signature;

const PICTURE_BRANDS = ["avif", "avis", "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "jpeg", "crx ", "jxl "];

// An ISO media file opens with its "ftyp" box, whose major brand names the kind. Pictures share the box.
function isoMedia(b: Uint8Array): MediaContainer | null {
  if (!has(b, "ftyp", 4)) {
    // Older QuickTime files open with another top-level box.
    return has(b, "moov", 4) || has(b, "mdat", 4) || has(b, "wide", 4) ? MOV : null;
  }
  if (b.length < 12) return null;
  const brand = ascii(b, 8, 4);
  if (PICTURE_BRANDS.includes(brand)) return null;
  if (brand === "qt  ") return MOV;
  if (["M4A ", "M4B ", "M4P ", "F4A "].includes(brand)) return M4A;
  return MP4;
}

// An ID3v2 tag: a version of 2 to 4, no flag that version leaves undefined, and a size of four 7-bit bytes.
function id3Tag(b: Uint8Array): boolean {
  if (!has(b, "ID3") || b.length < 10) return false;
  const major = b[3];
  if (major < 2 || major > 4 || b[4] === 0xff) return false;
  const undefinedFlags = major === 2 ? 0x3f : major === 3 ? 0x1f : 0x0f;
  return (b[5] & undefinedFlags) === 0 && b.subarray(6, 10).every((byte) => byte < 0x80);
}

// Bitrates in kbit/s: MPEG 1 layers I, II, III, then MPEG 2 and 2.5 layer I, then their layers II and III.
const BITRATES = [
  [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
  [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
  [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
  [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
];
const SAMPLE_RATES = [44100, 48000, 32000];

interface MpegFrame {
  /** The second byte without its protection bit. */
  versionAndLayer: number;
  rateIndex: number;
  /** Bytes up to the next frame's header. */
  length: number;
}

// An MPEG audio frame header: 11 sync bits, the version, the layer, the bitrate and sample-rate indexes.
function mpegFrame(b: Uint8Array, offset: number): MpegFrame | null {
  if (b.length < offset + 4 || b[offset] !== 0xff || (b[offset + 1] & 0xe0) !== 0xe0) return null;
  const second = b[offset + 1];
  const third = b[offset + 2];
  const version = (second >> 3) & 0x3; // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
  const layer = (second >> 1) & 0x3; // 1: layer III, 2: layer II, 3: layer I
  const bitrateIndex = third >> 4; // 0: free format, whose frames have no length to check
  const rateIndex = (third >> 2) & 0x3;
  if (version === 1 || layer === 0 || bitrateIndex === 0 || bitrateIndex === 0xf || rateIndex === 3) return null;
  const mpeg1 = version === 3;
  const bitrate = BITRATES[mpeg1 ? 3 - layer : layer === 3 ? 3 : 4][bitrateIndex] * 1000;
  const rate = SAMPLE_RATES[rateIndex] >> (mpeg1 ? 0 : version === 2 ? 1 : 2);
  const padding = (third >> 1) & 0x1;
  const length = layer === 3 ? (Math.floor((12 * bitrate) / rate) + padding) * 4 : Math.floor(((layer === 1 && !mpeg1 ? 72 : 144) * bitrate) / rate) + padding;
  return { versionAndLayer: second & 0xfe, rateIndex, length };
}

// MP3 without a tag, or ADTS AAC (layer bits 00). A lone frame header is two bytes any binary (a UTF-16
// text's byte-order mark among them) can open with: an MP3 counts only when the next frame's header
// follows where the first frame ends.
function mpegAudio(b: Uint8Array): MediaContainer | null {
  if (b.length < 4 || b[0] !== 0xff) return null;
  if ((b[1] & 0xf6) === 0xf0) return AAC;
  const first = mpegFrame(b, 0);
  const next = first && mpegFrame(b, first.length);
  return first && next && next.versionAndLayer === first.versionAndLayer && next.rateIndex === first.rateIndex ? MP3 : null;
}

/**
 * The container the leading bytes show: MP4, MOV or M4A (ISO media), WebM or Matroska, AVI, WAV, MP3 (an
 * ID3v2 tag, or two MPEG audio frames in a row), AAC (ADTS), OGG or FLAC; null for any other bytes,
 * pictures and text included.
 */
export function mediaContainer(head: Uint8Array): MediaContainer | null {
  if (has(head, "RIFF") && head.length >= 12) {
    if (has(head, "WAVE", 8)) return WAV;
    if (has(head, "AVI ", 8)) return AVI;
    return null;
  }
  if (head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3) return ascii(head, 0, 64).includes("webm") ? WEBM : MATROSKA;
  if (id3Tag(head)) return MP3;
  if (has(head, "OggS")) return OGG;
  if (has(head, "fLaC")) return FLAC;
  return isoMedia(head) ?? mpegAudio(head);
}
