// The cards shown beside the sign-in form: the relay's announcements for this brand, read directly
// from the relay like the brand profile.

import { brandId, withBrandQuery, type BrandDeps } from "../shell/brand";
import { listIn } from "./relay-replies";

export interface LoginCard {
  title: string;
  text: string;
  imageUrl: string;
  linkUrl: string;
}

function firstText(entry: Record<string, unknown>, keys: string[]): string {
  for (const key of keys) {
    const value = entry[key];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return "";
}

// Only web addresses become links and images: a card must not point the page at anything else.
function webAddress(value: string): string {
  return /^https?:\/\//i.test(value) ? value : "";
}

export function cardsFromRelay(reply: unknown): LoginCard[] {
  return listIn(reply, ["cards", "items", "list"])
    .filter((entry): entry is Record<string, unknown> => entry !== null && typeof entry === "object")
    .map((entry) => ({
      title: firstText(entry, ["title", "name"]),
      text: firstText(entry, ["text", "content", "description", "subtitle"]),
      imageUrl: webAddress(firstText(entry, ["image_url", "imageUrl", "image", "cover"])),
      linkUrl: webAddress(firstText(entry, ["link_url", "linkUrl", "link", "url"])),
    }))
    .filter((card) => card.title !== "" || card.text !== "" || card.imageUrl !== "");
}

/** The brand's login cards; none (with a warning) when the relay cannot give them. */
export async function loadLoginCards(deps: Omit<BrandDeps, "storage">): Promise<LoginCard[]> {
  try {
    const base = await deps.invoke<string>("get_relay_server_url");
    const id = await brandId(deps);
    const response = await deps.fetch(withBrandQuery(`${base.replace(/\/+$/, "")}/api/relay/public/login-cards`, id));
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return cardsFromRelay(await response.json());
  } catch (error) {
    deps.warn("failed to load the login cards", error);
    return [];
  }
}
