// Where the desk's scene presets come from: ours, packed files embedded with the page and listed in their
// index, and the user's own, kept packed in the page's storage and moved as ".pma" files.

import { base64InSlices } from "../base64";
import { PRESET_FOLDER, PRESET_INDEX, packPreset, unpackPreset, type PresetIndexEntry, type ScenePreset } from "./preset-pack";

export const USER_PRESETS_KEY = "tarnis.director-desk.presets.v1";

const presetUrl = (file: string) => `/${PRESET_FOLDER}/${file}`;

export async function loadPresetIndex(): Promise<PresetIndexEntry[]> {
  const reply = await fetch(presetUrl(PRESET_INDEX));
  if (!reply.ok) throw new Error(`场景预设列表读取失败（HTTP ${reply.status}）`);
  return (await reply.json()) as PresetIndexEntry[];
}

export async function loadPreset(entry: PresetIndexEntry): Promise<ScenePreset> {
  const reply = await fetch(presetUrl(entry.file));
  if (!reply.ok) throw new Error(`场景预设读取失败（HTTP ${reply.status}）：${entry.name}`);
  return unpackPreset(new Uint8Array(await reply.arrayBuffer()));
}

const bytesOfBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

/** The user's presets; any that no longer read are left out (and dropped at the next save). */
export function readUserPresets(storage: Storage = localStorage): ScenePreset[] {
  try {
    const list = JSON.parse(storage.getItem(USER_PRESETS_KEY) ?? "[]") as unknown;
    if (!Array.isArray(list)) return [];
    return list.flatMap((packed) => {
      try {
        return typeof packed === "string" ? [unpackPreset(bytesOfBase64(packed))] : [];
      } catch {
        return [];
      }
    });
  } catch {
    return [];
  }
}

export function writeUserPresets(presets: readonly ScenePreset[], storage: Storage = localStorage): void {
  storage.setItem(USER_PRESETS_KEY, JSON.stringify(presets.map((preset) => base64InSlices(packPreset(preset)))));
}
