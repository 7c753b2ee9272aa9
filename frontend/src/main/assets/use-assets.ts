// The open project's asset library: its list (newest first), reloaded on request, and the changes the
// library view makes.

import { useCallback, useEffect, useRef, useState } from "react";
import { deleteAsset, listProjectAssets, upsertAsset } from "../../api/asset-library";
import { errorText, hasGlobalApi } from "../../api/page-api";
import { assetFromRecord, assetToRecord, type Asset } from "./asset-kinds";
import { fileMediaAsset } from "./media-asset";

export type LibraryAsset = ReturnType<typeof assetFromRecord>;

export interface AssetsApi {
  assets: LibraryAsset[];
  /** Why the library could not be read, when its last reading failed: the empty list then means nothing. */
  readFailure: string | null;
  /** Reads the library of `projectId` again; rejects when the read fails. */
  reload: (projectId: string) => Promise<void>;
  remove: (assetId: string) => Promise<void>;
  /** Files `file` under kind `type`; `onSent` hears how much of a sound or video has been sent. */
  addFile: (type: string, file: File, onSent?: (sent: number, total: number) => void) => Promise<void>;
  rename: (asset: LibraryAsset, name: string) => Promise<void>;
}

export function useAssets(projectId: string | null): AssetsApi {
  const [assets, setAssets] = useState<LibraryAsset[]>([]);
  const [readFailure, setReadFailure] = useState<string | null>(null);
  const shownProject = useRef(projectId);
  shownProject.current = projectId;

  const reload = useCallback(async (id: string) => {
    let records;
    try {
      records = await listProjectAssets(id);
    } catch (error) {
      if (shownProject.current === id) setReadFailure(errorText(error));
      throw error;
    }
    if (shownProject.current !== id) return;
    setAssets(records.map(assetFromRecord).sort((a, b) => b.updatedAt - a.updatedAt));
    setReadFailure(null);
  }, []);

  useEffect(() => {
    setAssets([]);
    setReadFailure(null);
    if (projectId && hasGlobalApi()) {
      reload(projectId).catch((error) => console.warn("failed to load the asset library:", errorText(error)));
    }
  }, [projectId, reload]);

  const save = useCallback(
    async (asset: Asset) => {
      await upsertAsset(assetToRecord(asset, Date.now()));
      await reload(asset.projectId);
    },
    [reload],
  );

  const addFile = useCallback(
    async (type: string, file: File, onSent?: (sent: number, total: number) => void) => {
      if (!projectId) throw new Error("no project is open");
      await fileMediaAsset(projectId, type, file, onSent);
      await reload(projectId);
    },
    [projectId, reload],
  );

  const remove = useCallback(
    async (assetId: string) => {
      await deleteAsset(assetId);
      if (projectId) await reload(projectId);
    },
    [projectId, reload],
  );

  const rename = useCallback((asset: LibraryAsset, name: string) => save({ ...asset, name }), [save]);

  return { assets, readFailure, reload, remove, addFile, rename };
}
