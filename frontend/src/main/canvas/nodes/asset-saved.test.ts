import { describe, expect, it, vi } from "vitest";
import { onAssetSaved, onToneSent, type AssetSavedDeps, type InsertedNode } from "./asset-saved";

function harness(projectId: string | null, resolve: (ref: string) => Promise<string> = async (ref) => `file:///data/${ref}`) {
  const inserted: InsertedNode[] = [];
  const into: string[] = [];
  const logs: string[] = [];
  const reloads: string[] = [];
  const deps: AssetSavedDeps = {
    currentProjectId: () => projectId,
    reloadAssets: vi.fn(async (id: string) => void reloads.push(id)),
    resolveImage: resolve,
    insertNode: async (project, node) => {
      into.push(project);
      inserted.push(node);
    },
    newId: () => "n1",
    log: (message, detail) => void logs.push(detail ? `${message} ${detail}` : message),
  };
  return { deps, inserted, into, logs, reloads };
}

describe("a desk's saved asset", () => {
  it("becomes a video node with the scene fields that are present, or none at all", async () => {
    const cases = [
      {
        desk6: { sceneId: "s1", sceneName: "雨夜", cameraName: "", stageName: null },
        fields: { desk6SceneId: "s1", desk6SceneName: "雨夜" },
      },
      { desk6: undefined, fields: {} },
    ];
    for (const { desk6, fields } of cases) {
      const { deps, inserted, reloads } = harness("p1");
      await onAssetSaved({ assetRef: "asset:p1/v1", type: "video", desk6 }, deps);
      expect(reloads).toEqual(["p1"]);
      expect(inserted).toEqual([
        {
          id: "n1",
          type: "exportVideoNode",
          data: { videoUrl: "asset:p1/v1", aspectRatio: "16:9", ...fields },
        },
      ]);
    }
  });

  it("becomes a 280 × 280 upload node showing the resolved image", async () => {
    const { deps, inserted } = harness("p1");
    await onAssetSaved({ assetRef: "asset:p1/i1", type: "reference" }, deps);
    expect(inserted).toEqual([
      {
        id: "n1",
        type: "uploadNode",
        width: 280,
        height: 280,
        data: { imageUrl: "file:///data/asset:p1/i1", previewImageUrl: "file:///data/asset:p1/i1", aspectRatio: "1:1" },
      },
    ]);
  });

  it("inserts nothing and says why without a project or when the image cannot be resolved", async () => {
    const none = harness(null);
    expect(await onAssetSaved({ assetRef: "asset:p1/i1", type: "image" }, none.deps)).toBeNull();
    expect(none.reloads).toEqual([]);
    expect(none.logs).toEqual(["desk asset not inserted: no project is open asset:p1/i1"]);

    const missing = harness("p1", async () => {
      throw new Error("Asset file not found: asset:p1/i1");
    });
    expect(await onAssetSaved({ assetRef: "asset:p1/i1", type: "image" }, missing.deps)).toBeNull();
    expect(missing.inserted).toEqual([]);
    expect(missing.logs).toEqual(["desk image not inserted: asset:p1/i1 cannot be resolved: Asset file not found: asset:p1/i1"]);
  });

  it("goes into the project it was filed in, whichever project is open", async () => {
    const cases = [
      { name: "filed in the open project", open: "p1", filedIn: "p1", into: ["p1"], reloads: ["p1"] },
      { name: "filed in another project", open: "p1", filedIn: "p2", into: ["p2"], reloads: [] },
      { name: "filed while no project is open", open: null, filedIn: "p2", into: ["p2"], reloads: [] },
      { name: "the event names no project", open: "p1", filedIn: undefined, into: ["p1"], reloads: ["p1"] },
    ];
    for (const c of cases) {
      const run = harness(c.open);
      await onAssetSaved({ assetRef: "asset:x/v1", type: "video", projectId: c.filedIn }, run.deps);
      expect({ name: c.name, into: run.into, reloads: run.reloads }).toEqual({ name: c.name, into: c.into, reloads: c.reloads });
    }
  });

  it("reports a node its project could not take", async () => {
    const { deps, logs } = harness("p1");
    deps.insertNode = async () => {
      throw new Error("project p2 not found");
    };
    expect(await onAssetSaved({ assetRef: "asset:p2/v1", type: "video", projectId: "p2" }, deps)).toBeNull();
    expect(logs).toEqual(["desk asset not inserted into project p2: project p2 not found"]);
  });

  it("still inserts when the library reload fails, which is logged", async () => {
    const { deps, inserted, logs } = harness("p1");
    deps.reloadAssets = async () => {
      throw new Error("database locked");
    };
    await onAssetSaved({ assetRef: "asset:p1/v1", type: "video" }, deps);
    expect(inserted).toHaveLength(1);
    expect(logs).toEqual(["Failed to reload assets after viewfinder save: database locked"]);
  });
});

describe("a tone sent from the voice studio", () => {
  it("reloads the library of the open project only", async () => {
    const { deps, reloads } = harness("p1");
    expect(await onToneSent({ projectId: "p2" }, deps)).toBe(false);
    expect(await onToneSent({}, deps)).toBe(false);
    expect(await onToneSent({ projectId: "p1" }, deps)).toBe(true);
    expect(reloads).toEqual(["p1"]);
    expect(await onToneSent({ projectId: "p1" }, harness(null).deps)).toBe(false);
  });
});
