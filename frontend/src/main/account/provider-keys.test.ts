import { describe, expect, it, vi } from "vitest";

const sent: Array<[string, string]> = [];
vi.mock("../../api/generation", () => ({ setApiKey: async (provider: string, key: string) => void sent.push([provider, key]) }));

const { applyProviderKey, hasProviderKey, videoRequestKeys } = await import("./provider-keys");
const { onModelListsChanged } = await import("./model-lists");

describe("a provider key", () => {
  it("goes to the running program, rides on video requests, and has the model lists read again", async () => {
    let refreshed = 0;
    const stop = onModelListsChanged(() => refreshed++);
    await applyProviderKey("volcengine", "  vk-1 \n");
    expect(sent).toEqual([["volcengine", "vk-1"]]);
    expect(videoRequestKeys()).toEqual({ volc_api_key: "vk-1" });
    expect(refreshed).toBe(1);

    await applyProviderKey("volcengine", " ");
    expect(hasProviderKey("volcengine")).toBe(false);
    expect(videoRequestKeys()).toEqual({});
    expect(refreshed).toBe(2);
    stop();
  });
});
