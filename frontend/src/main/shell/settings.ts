// The user's settings of the main application, kept in the web view's local storage.

import { DEFAULT_ACCENT_COLOR } from "./brand";

export type Language = "zh" | "en";

export interface Settings {
  language: Language;
  accentColor: string;
  checkUpdateOnLaunch: boolean;
  updateDialogEnabled: boolean;
  updateChannel: string;
  /** The ComfyUI server the voice studio and voice design use. */
  comfyUrl: string;
  indexttsUrl: string;
  indexttsEnabled: boolean;
  /** Where reference images for skills and mirror jobs are uploaded (multipart POST answering {"url"}). */
  imageHostUrl: string;
}

export const SETTINGS_KEY = "tarnis.settings.v1";

export const DEFAULT_SETTINGS: Settings = {
  language: "zh",
  accentColor: DEFAULT_ACCENT_COLOR,
  checkUpdateOnLaunch: true,
  updateDialogEnabled: true,
  updateChannel: "stable",
  comfyUrl: "",
  indexttsUrl: "",
  indexttsEnabled: false,
  imageHostUrl: "",
};

export function loadSettings(storage: Pick<Storage, "getItem">): Settings {
  try {
    const stored = JSON.parse(storage.getItem(SETTINGS_KEY) ?? "{}") as Partial<Settings>;
    const settings = { ...DEFAULT_SETTINGS, ...stored };
    if (settings.language !== "zh" && settings.language !== "en") settings.language = "zh";
    return settings;
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
}

export function saveSettings(storage: Pick<Storage, "setItem">, settings: Settings): void {
  storage.setItem(SETTINGS_KEY, JSON.stringify(settings));
}
