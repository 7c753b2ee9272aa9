import { describe, expect, it } from "vitest";
import { labelOf, MAX_UNKNOWN } from "./relay-figures";
import { logLine, priceRows, usageRows } from "./usage-view";

// What the fake relay echoes for a route it does not know: the decrypted payload of a signed request.
const SIGNED_ECHO = {
  challenge: "c-9f2",
  device_id: "dev-1",
  nonce: "n-77",
  request_id: "r-5",
  timestamp: 1767000000,
  session_signature: "sig",
  brand: "tarnis",
};

describe("the usage page's figures", () => {
  it("shows none of a signed request's members, nor keys and identifiers", () => {
    expect(usageRows(SIGNED_ECHO, "zh")).toEqual([]);
    expect(usageRows({ data: { ...SIGNED_ECHO, api_key: "sk-1", access_token: "t", user_id: 7, total_requests: 3 } }, "zh")).toEqual([["累计请求次数", "3"]]);
    expect(priceRows({ brand: "tarnis", prices: {} }, "zh")).toEqual([]);
  });

  it("names the figures in Chinese, a nested period before its figures", () => {
    const reply = {
      success: true,
      data: {
        total_tokens: 1234567,
        promptTokens: 1000,
        used_quota: 12.345,
        request_count: 42,
        today: { requests: 3, cost: 0.00123 },
      },
    };
    expect(usageRows(reply, "zh")).toEqual([
      ["累计 tokens", "1,234,567"],
      ["输入 tokens", "1,000"],
      ["已用额度", "12.35"],
      ["请求次数", "42"],
      ["今日请求次数", "3"],
      ["今日费用", "0.00123"],
    ]);
  });

  it("shows a few figures of an unknown shape as plain phrases, after the known ones", () => {
    const unknown = Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`warmup_stage${i}`, i]));
    const rows = usageRows({ ...unknown, balance: 5 }, "zh");
    expect(rows[0]).toEqual(["余额", "5"]);
    expect(rows.slice(1)).toHaveLength(MAX_UNKNOWN);
    expect(rows[1]).toEqual(["warmup stage0", "0"]);
  });

  it("reads prices as a map of models or a list of entries", () => {
    expect(priceRows({ data: { currency: "CNY", prices: { "gpt-4o": 0.005, "seedance-pro": { input: 1.5, output: 3 } } } }, "zh")).toEqual([
      ["币种", "CNY"],
      ["gpt-4o", "0.005"],
      ["seedance-pro", "输入 1.5 · 输出 3"],
    ]);
    expect(priceRows({ items: [{ model_name: "flux", price: 0.2, id: 9 }] }, "zh")).toEqual([["flux", "价格 0.2"]]);
  });

  it("writes a log entry as its time, its model and its figures", () => {
    const line = logLine({ id: 1, created_at: 1767225600, model_name: "gpt-4o", prompt_tokens: 12, completion_tokens: 30, quota: 84, token_key: "sk" }, "zh");
    expect(line).toBe(`${new Date(1767225600 * 1000).toLocaleString("zh-CN")} · gpt-4o · 输入 tokens 12 · 输出 tokens 30 · 额度 84`);
  });

  it("labels in English for English", () => {
    expect(labelOf("today_prompt_tokens", "en")).toBe("today input tokens");
    expect(labelOf("warmup_seconds", "en")).toBeNull();
  });
});
