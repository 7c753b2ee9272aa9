import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  BRAND_CACHE_KEY,
  BUILTIN_BRAND,
  brandFromRelay,
  cachedBrand,
  effectiveAccent,
  refreshBrand,
  resetBrandIdForTests,
} from "./brand";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

describe("brand profile", () => {
  beforeEach(() => resetBrandIdForTests());

  it("takes the relay's filled fields and keeps built-in values for missing or blank ones", () => {
    const profile = brandFromRelay({ name: "Acme", accent_color: "#112233", company: "  ", help_url: 5 });
    expect(profile).toEqual({ ...BUILTIN_BRAND, name: "Acme", accentColor: "#112233" });
  });

  it("reads the relay with the brand query, caches the result, and keeps the cache on failure", async () => {
    const storage = memoryStorage();
    const fetch = vi.fn(async () => ({ ok: true, status: 200, json: async () => ({ name: "星河", seal_glyph: "星" }) }));
    const invoke = vi.fn(async <T,>(cmd: string) => (cmd === "get_brand_id" ? "star river" : "https://relay.test/") as T);
    const warn = vi.fn();
    const profile = await refreshBrand({ invoke: invoke as never, fetch, storage, warn }, BUILTIN_BRAND);
    expect(fetch).toHaveBeenCalledWith("https://relay.test/api/relay/public/brand?brand=star%20river");
    expect(profile.name).toBe("星河");
    expect(cachedBrand(storage)).toEqual(profile);
    expect(storage.data.has(BRAND_CACHE_KEY)).toBe(true);

    const failing = vi.fn(async () => ({ ok: false, status: 502, json: async () => ({}) }));
    expect(await refreshBrand({ invoke: invoke as never, fetch: failing, storage, warn }, profile)).toBe(profile);
    expect(warn).toHaveBeenCalled();
    // The identifier was read once for both loads.
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "get_brand_id")).toHaveLength(1);
  });

  it("asks without the query when the brand id is empty or cannot be read", async () => {
    const fetch = vi.fn(async () => ({ ok: true, status: 200, json: async () => ({}) }));
    const invoke = vi.fn(async <T,>(cmd: string) => {
      if (cmd === "get_brand_id") throw "relay config not initialized";
      return "http://127.0.0.1:1" as T;
    });
    await refreshBrand({ invoke: invoke as never, fetch, storage: memoryStorage(), warn: () => undefined }, BUILTIN_BRAND);
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:1/api/relay/public/brand");
  });

  it("uses the brand's accent only while the user's accent is the default", () => {
    const brand = { ...BUILTIN_BRAND, accentColor: "#00AA00" };
    expect(effectiveAccent("#d4483b", brand)).toBe("#00AA00");
    expect(effectiveAccent("#123456", brand)).toBe("#123456");
  });

  it("a broken cache falls back to the built-in profile", () => {
    expect(cachedBrand(memoryStorage({ [BRAND_CACHE_KEY]: "{oops" }))).toEqual(BUILTIN_BRAND);
  });
});
