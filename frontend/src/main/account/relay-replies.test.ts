import { describe, expect, it } from "vitest";
import { balanceOf, listIn, promptBaseOf, refusalOf, templateList } from "./relay-replies";

describe("account replies", () => {
  it.each([
    [{ balance: 12.345 }, "12.35"],
    [{ data: { quota: "88" } }, "88"],
    [{ data: { user: { credits: 3 } } }, "3"],
    [{ data: { balance: null, remaining: 0 } }, "0"],
    [{ name: "no money field" }, null],
    ["not an object", null],
  ])("balance of %j is %j", (reply, shown) => {
    expect(balanceOf(reply)).toBe(shown);
  });

  it.each([
    [{ base_url: "https://prompts.example/base/" }, "https://prompts.example/base/"],
    [{ data: { url: " https://p/ " } }, "https://p/"],
    ["https://plain/", "https://plain/"],
    [{ base_url: "" }, null],
    [null, null],
  ])("the prompt base of %j is %j", (reply, base) => {
    expect(promptBaseOf(reply)).toBe(base);
  });

  it("finds lists at the top, under a usual name or inside data", () => {
    expect(listIn([1, 2])).toEqual([1, 2]);
    expect(listIn({ templates: [1] })).toEqual([1]);
    expect(listIn({ data: { logs: [2] } })).toEqual([2]);
    expect(listIn({ data: [3] })).toEqual([3]);
    expect(listIn({ total: 0 })).toEqual([]);
  });

  it("reads prompt templates in either key style and drops those without a key", () => {
    expect(
      templateList({
        data: {
          templates: [
            { template_key: "k1", name: "Shots", content: "c", category: "storyboard" },
            { templateKey: "k2", title: "Roles", prompt: "p" },
            { name: "keyless" },
          ],
        },
      }),
    ).toEqual([
      { templateKey: "k1", name: "Shots", content: "c", category: "storyboard" },
      { templateKey: "k2", name: "Roles", content: "p", category: "" },
    ]);
  });

  it("sees a refusal inside a successful top-up reply", () => {
    expect(refusalOf({ success: false, message: "卡密无效" })).toBe("卡密无效");
    expect(refusalOf({ code: 400, msg: "used" })).toBe("used");
    expect(refusalOf({ success: true, balance: 10 })).toBeNull();
    expect(refusalOf({ code: 0 })).toBeNull();
  });
});
