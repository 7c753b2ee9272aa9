// Installs the host bridge in a desk page: only inside the desktop container, where the back end is.

import { hasGlobalApi } from "../api/page-api";
import { deskCommands } from "./commands";
import { createHostBridge, type BridgeDesk } from "./host-bridge";
import { blobToDataUrl } from "./recorder";
import { showToast } from "./toast";

declare global {
  interface Window {
    __TARNIS_HOST_BRIDGE__?: boolean;
  }
}

export function installHostBridge(desk: BridgeDesk): boolean {
  if (!hasGlobalApi()) return false;
  const bridge = createHostBridge(
    desk,
    { origin: location.origin, window },
    {
      saveScreenshot: deskCommands.saveScreenshot,
      saveRecording: deskCommands.saveRecording,
      saveToDownloads: deskCommands.saveToDownloads,
      fetch: async (url) => {
        const response = await fetch(url);
        return { ok: response.ok, status: response.status, dataUrl: async () => blobToDataUrl(await response.blob()) };
      },
      toast: (text, kind) => showToast(text, kind),
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
  );
  if (bridge.profile.marker) window.__TARNIS_HOST_BRIDGE__ = true;
  if (bridge.profile.interceptDownloads) {
    document.addEventListener(
      "click",
      (event) => {
        const anchor = event.target instanceof Element ? event.target.closest("a") : null;
        const link = anchor ? { href: anchor.href, download: anchor.getAttribute("download") } : null;
        void bridge.onClick(link, () => {
          event.preventDefault();
          event.stopPropagation();
        });
      },
      true,
    );
  }
  window.addEventListener("message", (event) => {
    void bridge.onMessage({ origin: event.origin, source: event.source, data: event.data });
  });
  if (bridge.profile.connected) showToast(bridge.profile.connected, "success");
  // Said on the page too, where it stays (the toast goes after seconds): its host and tests read it.
  document.documentElement.dataset.hostBridge = "connected";
  return true;
}

/** The page's own check before it offers sending to the asset library. */
export function hostBridgePresent(): boolean {
  return window.__TARNIS_HOST_BRIDGE__ === true;
}
