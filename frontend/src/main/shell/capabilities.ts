// What the relay says the signed-in user's device may use. ComfyUI features (the mirror panel, the
// ComfyUI settings, voice design) show only when it says ComfyUI is enabled; signed out, nothing is.

import { useSyncExternalStore } from "react";
import { errorText } from "../../api/page-api";
import { getDeviceCapabilities } from "../../api/relay-ai";

/** Whether a capabilities reply enables ComfyUI (at its top or inside `data`). */
export function comfyEnabledOf(reply: unknown): boolean {
  const top = reply && typeof reply === "object" ? (reply as Record<string, unknown>) : {};
  const data = top.data && typeof top.data === "object" ? (top.data as Record<string, unknown>) : {};
  return top.comfyui_enabled === true || data.comfyui_enabled === true;
}

let comfyEnabled = false;
const listeners = new Set<() => void>();

function set(enabled: boolean): void {
  if (enabled === comfyEnabled) return;
  comfyEnabled = enabled;
  for (const listener of listeners) listener();
}

/** Asks the relay again; a failure counts as nothing enabled. */
export async function refreshCapabilities(): Promise<void> {
  try {
    set(comfyEnabledOf(await getDeviceCapabilities()));
  } catch (error) {
    console.warn("get_device_capabilities failed:", errorText(error));
    set(false);
  }
}

export function clearCapabilities(): void {
  set(false);
}

export function useComfyEnabled(): boolean {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => comfyEnabled,
  );
}
