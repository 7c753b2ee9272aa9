// What kind of audio or video file a file is, from the container's signature in its first bytes: the
// back end's own table (core/media_container), so the page refuses a chosen file that is no sound or
// video before it sends a byte of it. Real sound and video files of containers the players cannot play
// (an MPEG-TS recording, an AIFF) are told apart from junk, so that the user hears what to convert them to.

export interface MediaContainer {
  /** Lower case, without the dot: "mp4", "webm", "wav" ... */
  extension: string;
  /** The container's usual MIME type: "video/mp4", "audio/wav" ... */
  mime: string;
  /** False for containers of sound alone (WAV, MP3, M4A, FLAC, AAC). */
  canHoldVideo: boolean;
}

/** How many leading bytes the signatures need at most (an MP3's first frame and the next one's header). */
export const MEDIA_HEAD_BYTES = 4096;

const MP4: MediaContainer = { extension: "mp4", mime: "video/mp4", canHoldVideo: true };
const MOV: MediaContainer = { extension: "mov", mime: "video/quicktime", canHoldVideo: true };
const M4A: MediaContainer = { extension: "m4a", mime: "audio/mp4", canHoldVideo: false };
const WEBM: MediaContainer = { extension: "webm", mime: "video/webm", canHoldVideo: true };
const MATROSKA: MediaContainer = { extension: "mkv", mime: "video/x-matroska", canHoldVideo: true };
const AVI: MediaContainer = { extension: "avi", mime: "video/avi", canHoldVideo: true };
const WAV: MediaContainer = { extension: "wav", mime: "audio/wav", canHoldVideo: false };
const MP3: MediaContainer = { extension: "mp3", mime: "audio/mpeg", canHoldVideo: false };
const AAC: MediaContainer = { extension: "aac", mime: "audio/aac", canHoldVideo: false };
const OGG: MediaContainer = { extension: "ogg", mime: "audio/ogg", canHoldVideo: true };
const FLAC: MediaContainer = { extension: "flac", mime: "audio/flac", canHoldVideo: false };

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

/** A real sound or video container the page's players cannot play. */
export interface UnplayableContainer {
  /** The format's name as users know it: "MPEG-TS", "AIFF" ... */
  name: string;
  canHoldVideo: boolean;
}

const byteAt = (b: Uint8Array, offset: number, value: number) => b.length > offset && b[offset] === value;
const bytesAt = (b: Uint8Array, offset: number, values: number[]) => values.every((value, i) => byteAt(b, offset + i, value));

// Transport-stream packets of 188 bytes (192 in a Blu-ray or camcorder M2TS, each after a 4-byte time
// code) open with the sync byte 0x47: one that is not followed by two more a packet apart is chance.
const transportStream = (b: Uint8Array, first: number, packet: number) => [0, 1, 2].every((i) => byteAt(b, first + i * packet, 0x47));

const ASF_GUID = [0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c];

const UNPLAYABLE: Array<[UnplayableContainer, (b: Uint8Array) => boolean]> = [
  [{ name: "MPEG-TS", canHoldVideo: true }, (b) => transportStream(b, 0, 188) || transportStream(b, 4, 192)],
  // A program stream's pack header (MPG, VOB), or an MPEG-1/2 video stream's sequence header.
  [{ name: "MPEG-PS", canHoldVideo: true }, (b) => bytesAt(b, 0, [0, 0, 1, 0xba]) || bytesAt(b, 0, [0, 0, 1, 0xb3])],
  [{ name: "FLV", canHoldVideo: true }, (b) => has(b, "FLV") && byteAt(b, 3, 1)],
  [{ name: "WMV/WMA (ASF)", canHoldVideo: true }, (b) => bytesAt(b, 0, ASF_GUID)],
  [{ name: "RealMedia", canHoldVideo: true }, (b) => has(b, ".RMF") && bytesAt(b, 4, [0, 0, 0])],
  [{ name: "AIFF", canHoldVideo: false }, (b) => has(b, "FORM") && (has(b, "AIFF", 8) || has(b, "AIFC", 8))],
  [{ name: "AMR", canHoldVideo: false }, (b) => has(b, "#!AMR\n") || has(b, "#!AMR-WB\n")],
  [{ name: "CAF", canHoldVideo: false }, (b) => has(b, "caff") && bytesAt(b, 4, [0, 1])],
  [{ name: "MIDI", canHoldVideo: false }, (b) => has(b, "MThd") && bytesAt(b, 4, [0, 0, 0, 6])],
  // Sun/NeXT audio: its header is at least 24 bytes long, and its size is a big-endian word.
  [{ name: "AU", canHoldVideo: false }, (b) => has(b, ".snd") && bytesAt(b, 4, [0, 0, 0]) && b.length > 7 && b[7] >= 24],
];

/** The sound or video container the leading bytes show when it is one the players cannot play; null otherwise. */
export function unplayableContainer(head: Uint8Array): UnplayableContainer | null {
  return UNPLAYABLE.find(([, matches]) => matches(head))?.[0] ?? null;
}
