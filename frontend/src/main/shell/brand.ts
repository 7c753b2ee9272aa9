// The brand profile shown by the main application: built in, replaced by what the relay says about the
// brand this build belongs to, and cached so the next start looks right before the relay answers.

export interface BrandProfile {
  name: string;
  sealGlyph: string;
  wordmark: string;
  accentColor: string;
  company: string;
  website: string;
  productName: string;
  productFullName: string;
  buyUrl: string;
  helpUrl: string;
  supportUrl: string;
}

export const BRAND_CACHE_KEY = "tarnis.brand.config.v1";
export const DEFAULT_ACCENT_COLOR = "#D4483B";

export const BUILTIN_BRAND: BrandProfile = {
  name: "塔思",
  sealGlyph: "塔",
  wordmark: "塔思",
  accentColor: DEFAULT_ACCENT_COLOR,
  company: "",
  website: "",
  productName: "塔尼剧坊",
  productFullName: "",
  buyUrl: "",
  helpUrl: "",
  supportUrl: "",
};

// The relay's reply keys and the profile fields they fill.
const RELAY_FIELDS: Array<[string, keyof BrandProfile]> = [
  ["name", "name"],
  ["seal_glyph", "sealGlyph"],
  ["wordmark", "wordmark"],
  ["accent_color", "accentColor"],
  ["company", "company"],
  ["website", "website"],
  ["product_name", "productName"],
  ["product_full_name", "productFullName"],
  ["buy_url", "buyUrl"],
  ["help_url", "helpUrl"],
  ["support_url", "supportUrl"],
];

function filled(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

/** The relay's brand reply over the built-in profile; a missing or blank value keeps the built-in one. */
export function brandFromRelay(reply: unknown): BrandProfile {
  const profile = { ...BUILTIN_BRAND };
  if (!reply || typeof reply !== "object") return profile;
  const source = reply as Record<string, unknown>;
  for (const [key, field] of RELAY_FIELDS) {
    if (filled(source[key])) profile[field] = source[key];
  }
  return profile;
}

/** The cached profile merged over the built-in one. */
export function cachedBrand(storage: Pick<Storage, "getItem">): BrandProfile {
  try {
    const cached = JSON.parse(storage.getItem(BRAND_CACHE_KEY) ?? "null") as Partial<BrandProfile> | null;
    if (!cached || typeof cached !== "object") return { ...BUILTIN_BRAND };
    const profile = { ...BUILTIN_BRAND };
    for (const [, field] of RELAY_FIELDS) {
      if (typeof cached[field] === "string") profile[field] = cached[field];
    }
    return profile;
  } catch {
    return { ...BUILTIN_BRAND };
  }
}

/** The accent in use: the user's own, unless it is still the default, in which case the brand's. */
export function effectiveAccent(userAccent: string, brand: BrandProfile): string {
  return userAccent.toUpperCase() === DEFAULT_ACCENT_COLOR ? brand.accentColor : userAccent;
}

export interface BrandDeps {
  invoke: <T>(cmd: string) => Promise<T>;
  fetch: (url: string) => Promise<{ ok: boolean; status: number; json(): Promise<unknown> }>;
  storage: Pick<Storage, "getItem" | "setItem">;
  warn: (message: string, error?: unknown) => void;
}

let brandIdOnce: Promise<string> | undefined;

/** The brand identifier, asked once per page; an empty answer or a failure gives "" with a warning. */
export function brandId(deps: Pick<BrandDeps, "invoke" | "warn">): Promise<string> {
  brandIdOnce ??= deps.invoke<string>("get_brand_id").then(
    (id) => {
      if (typeof id !== "string" || id === "") {
        deps.warn("brand id is empty; asking the relay without it");
        return "";
      }
      return id;
    },
    (error) => {
      deps.warn("failed to read the brand id; asking the relay without it", error);
      return "";
    },
  );
  return brandIdOnce;
}

/** Test seam: forget the identifier read by an earlier page load. */
export function resetBrandIdForTests(): void {
  brandIdOnce = undefined;
}

export function withBrandQuery(url: string, id: string): string {
  return id === "" ? url : `${url}?brand=${encodeURIComponent(id)}`;
}

/** Reads the brand from the relay and caches it; on any failure keeps `current`. */
export async function refreshBrand(deps: BrandDeps, current: BrandProfile): Promise<BrandProfile> {
  try {
    const base = await deps.invoke<string>("get_relay_server_url");
    const id = await brandId(deps);
    const response = await deps.fetch(withBrandQuery(`${base.replace(/\/+$/, "")}/api/relay/public/brand`, id));
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const profile = brandFromRelay(await response.json());
    deps.storage.setItem(BRAND_CACHE_KEY, JSON.stringify(profile));
    return profile;
  } catch (error) {
    deps.warn("failed to load the brand profile; keeping the cached one", error);
    return current;
  }
}
