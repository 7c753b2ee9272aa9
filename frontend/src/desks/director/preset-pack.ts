// The desk's own packing of scene presets (".pma" files): not plain text, and checked when read. A file is
//   "TVPM", a format byte (1), the seed (u32), the plain length (u32), the plain text's CRC-32 (u32),
// all little-endian, then the preset's JSON in UTF-8 with every byte XORed by a xorshift32 stream from
// the seed. A damaged, cut or foreign file is refused with a message, never half read.

import { isRecord } from "../doc-checks";
import { parseDirectorDoc, type DirectorDoc } from "./doc";

export interface ScenePreset {
  id: string;
  name: string;
  doc: DirectorDoc;
}

export const PRESET_EXTENSION = ".pma";
const MAGIC = [0x54, 0x56, 0x50, 0x4d]; // "TVPM"
const FORMAT = 1;
const HEADER = 17;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** XORs `bytes` in place with the stream of `seed` (its own inverse). */
function scramble(bytes: Uint8Array, seed: number): void {
  let state = seed >>> 0 || 0x9e3779b9;
  for (let i = 0; i < bytes.length; i++) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    bytes[i] ^= state & 0xff;
  }
}

/** A preset in our packing; the seed follows from the content, so the same preset packs the same. */
export function packPreset(preset: ScenePreset): Uint8Array {
  const plain = new TextEncoder().encode(JSON.stringify({ id: preset.id, name: preset.name, doc: preset.doc }));
  const check = crc32(plain);
  const seed = (check ^ 0x9e3779b9) >>> 0;
  const out = new Uint8Array(HEADER + plain.length);
  const view = new DataView(out.buffer);
  out.set(MAGIC, 0);
  out[4] = FORMAT;
  view.setUint32(5, seed, true);
  view.setUint32(9, plain.length, true);
  view.setUint32(13, check, true);
  out.set(plain, HEADER);
  scramble(out.subarray(HEADER), seed);
  return out;
}

/** Reads a packed preset; throws a message the user can read for anything that is not a whole one. */
export function unpackPreset(bytes: Uint8Array): ScenePreset {
  if (bytes.length < HEADER || MAGIC.some((b, i) => bytes[i] !== b)) throw new Error("不是导演台的场景预设文件");
  if (bytes[4] !== FORMAT) throw new Error(`场景预设的格式版本 ${bytes[4]} 不支持`);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const seed = view.getUint32(5, true);
  const length = view.getUint32(9, true);
  if (bytes.length - HEADER !== length) throw new Error("场景预设文件不完整或已损坏");
  const plain = bytes.slice(HEADER);
  scramble(plain, seed);
  if (crc32(plain) !== view.getUint32(13, true)) throw new Error("场景预设文件已损坏（校验不符）");
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(plain));
  } catch {
    throw new Error("场景预设文件已损坏（内容无法读取）");
  }
  if (!isRecord(value) || typeof value.id !== "string" || typeof value.name !== "string") throw new Error("场景预设缺少名称");
  return { id: value.id, name: value.name, doc: parseDirectorDoc(value.doc) };
}

/** The presets' list beside the packed files, which the desk reads first. */
export interface PresetIndexEntry {
  id: string;
  name: string;
  file: string;
}

export const PRESET_FOLDER = "director-desk/presets";
export const PRESET_INDEX = "index.json";
