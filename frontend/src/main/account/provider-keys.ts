// The local providers' API keys. They go to the running back end, which holds them in memory for the
// run, and are kept in this page's memory for the requests that carry them (video generation); they are
// never written to the page's storage, where they would sit in the clear. A key applied or cleared has
// the model lists read again.

import { setApiKey } from "../../api/generation";
import { modelListsChanged } from "./model-lists";

export const KEYED_PROVIDERS = ["volcengine", "siliconflow", "autodl"] as const;
export type KeyedProvider = (typeof KEYED_PROVIDERS)[number];

const keys = new Map<KeyedProvider, string>();

export async function applyProviderKey(provider: KeyedProvider, apiKey: string): Promise<void> {
  const trimmed = apiKey.trim();
  await setApiKey(provider, trimmed);
  if (trimmed === "") keys.delete(provider);
  else keys.set(provider, trimmed);
  modelListsChanged();
}

export function hasProviderKey(provider: KeyedProvider): boolean {
  return keys.has(provider);
}

/** The keys a video request carries for the providers that need them. */
export function videoRequestKeys(): { volc_api_key?: string; autodl_token?: string } {
  const carried: { volc_api_key?: string; autodl_token?: string } = {};
  const volc = keys.get("volcengine");
  const autodl = keys.get("autodl");
  if (volc) carried.volc_api_key = volc;
  if (autodl) carried.autodl_token = autodl;
  return carried;
}
