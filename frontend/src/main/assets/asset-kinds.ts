// The asset library's eight kinds, and an asset record read as the page's asset object and back: the
// record's `dataJson` holds every field beyond the four the table keeps in columns.

import type { AssetRecord } from "../../api/asset-library";
import type { MediaKind } from "../canvas/nodes/media-url";

export interface AssetKind {
  type: string;
  media: MediaKind;
  zh: string;
  en: string;
}

export const ASSET_KINDS: AssetKind[] = [
  { type: "character", media: "image", zh: "角色", en: "Characters" },
  { type: "scene", media: "image", zh: "场景", en: "Scenes" },
  { type: "item", media: "image", zh: "道具", en: "Items" },
  { type: "voice_tone", media: "audio", zh: "音色", en: "Voice tones" },
  { type: "reference", media: "image", zh: "参考图", en: "References" },
  { type: "video_segment", media: "video", zh: "视频片段", en: "Video segments" },
  { type: "motion_shot", media: "video", zh: "运镜", en: "Motion shots" },
  { type: "wardrobe", media: "image", zh: "服装", en: "Wardrobe" },
];

export type Asset = Record<string, unknown> & { id: string; projectId: string; type: string; name: string };

function parsedData(text: string): Record<string, unknown> {
  try {
    const value = JSON.parse(text) as unknown;
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** The page's asset: the record's data spread over its identity, kind and name. */
export function assetFromRecord(record: AssetRecord): Asset & { createdAt: number; updatedAt: number } {
  return {
    id: record.id,
    projectId: record.projectId,
    type: record.type,
    name: record.name,
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
    ...parsedData(record.dataJson),
  } as Asset & { createdAt: number; updatedAt: number };
}

/** The record for an asset: the columns, and everything else as compact JSON. */
export function assetToRecord(asset: Asset, now: number): AssetRecord {
  const { id, projectId, type, name, createdAt, updatedAt: _updated, ...rest } = asset;
  return {
    id,
    projectId,
    type,
    name,
    dataJson: JSON.stringify(rest),
    createdAt: typeof createdAt === "number" ? createdAt : now,
    updatedAt: now,
  };
}

const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

function current(list: unknown, currentId: unknown, key: string): string | null {
  if (!Array.isArray(list)) return null;
  const entries = list.filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === "object");
  const chosen = entries.find((entry) => entry.id === currentId) ?? entries[0];
  return chosen ? text(chosen[key]) : null;
}

/** The stored media an asset shows: its file reference, else its current (or first) version's. */
export function assetMedia(asset: Asset, media: MediaKind): string | null {
  if (media === "audio") {
    return text(asset.audioFileRef) ?? text(asset.audioUrl) ?? current(asset.generatedVoices, asset.currentVoiceId, "audioFileRef");
  }
  if (media === "video") {
    return text(asset.fileRef) ?? text(asset.videoUrl) ?? current(asset.videos, asset.currentVideoId, "videoRef");
  }
  return (
    text(asset.imageUrl) ?? text(asset.fileRef) ?? current(asset.generatedImages, asset.currentImageId, "imageRef")
  );
}

export function kindOf(type: string): AssetKind | undefined {
  return ASSET_KINDS.find((kind) => kind.type === type);
}
