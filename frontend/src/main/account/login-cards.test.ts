import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetBrandIdForTests } from "../shell/brand";
import { loadLoginCards } from "./login-cards";

function relay(brand: string, reply: unknown, ok = true) {
  const fetched: string[] = [];
  return {
    fetched,
    deps: {
      invoke: vi.fn(async <T,>(cmd: string) => (cmd === "get_brand_id" ? brand : "https://relay.test/") as T) as never,
      fetch: async (url: string) => {
        fetched.push(url);
        return { ok, status: ok ? 200 : 502, json: async () => reply };
      },
      warn: vi.fn(),
    },
  };
}

describe("login cards", () => {
  beforeEach(resetBrandIdForTests);

  it("asks with the brand query and reads the cards, keeping only web addresses", async () => {
    const { fetched, deps } = relay("star river", {
      data: {
        cards: [
          { title: "新功能", content: "分镜拆分", image_url: "https://cdn.test/a.png", link: "javascript:alert(1)" },
          { title: "", text: "" },
        ],
      },
    });
    expect(await loadLoginCards(deps)).toEqual([
      { title: "新功能", text: "分镜拆分", imageUrl: "https://cdn.test/a.png", linkUrl: "" },
    ]);
    expect(fetched).toEqual(["https://relay.test/api/relay/public/login-cards?brand=star%20river"]);
  });

  it("goes without the query for an empty brand, and a failure gives no cards", async () => {
    const { fetched, deps } = relay("", [], false);
    expect(await loadLoginCards(deps)).toEqual([]);
    expect(fetched).toEqual(["https://relay.test/api/relay/public/login-cards"]);
    expect(deps.warn).toHaveBeenCalled();
  });
});
