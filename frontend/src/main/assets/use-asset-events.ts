// The events that change the open project's library from outside the page: a desk saved a capture or a
// recording (reload, and the asset goes on the canvas), or the voice studio sent a tone (reload).

import { useEffect, useRef, type MutableRefObject } from "react";
import { getImageFileUrl } from "../../api/asset-library";
import { errorText, hasGlobalApi, listen, type Unlisten } from "../../api/page-api";
import { onAssetSaved, onToneSent, type AssetSavedDeps, type AssetSavedPayload, type InsertedNode } from "../canvas/nodes/asset-saved";
import type { AssetsApi } from "./use-assets";

/** Puts a node on a project's canvas, open or saved. */
export type CanvasInserter = (projectId: string, node: InsertedNode) => Promise<void>;

export function useAssetEvents(projectId: string | null, reload: AssetsApi["reload"], inserter: MutableRefObject<CanvasInserter | null>) {
  const project = useRef(projectId);
  project.current = projectId;

  useEffect(() => {
    if (!hasGlobalApi()) return;
    const deps: AssetSavedDeps = {
      currentProjectId: () => project.current,
      reloadAssets: reload,
      resolveImage: getImageFileUrl,
      insertNode: async (projectId, node) => {
        if (!inserter.current) throw new Error("no canvas to take it");
        await inserter.current(projectId, node);
      },
      newId: () => `desk-${crypto.randomUUID()}`,
      log: (message, detail) => console.warn(message, detail ?? ""),
    };
    const stops: Unlisten[] = [];
    let ended = false;
    const follow = <T,>(event: string, handler: (payload: T) => void) =>
      listen<T>(event, handler).then(
        (stop) => (ended ? stop() : stops.push(stop)),
        (error) => console.warn(`cannot follow ${event}:`, errorText(error)),
      );
    void follow<AssetSavedPayload>("viewfinder://asset-saved", (payload) => void onAssetSaved(payload, deps));
    void follow<{ projectId?: string }>("voice://tone-sent", (payload) => void onToneSent(payload, deps));
    return () => {
      ended = true;
      for (const stop of stops) stop();
    };
  }, [reload, inserter]);
}
