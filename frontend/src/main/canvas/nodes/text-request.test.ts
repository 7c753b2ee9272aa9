import { describe, expect, it } from "vitest";
import { textRequest } from "./TextGenNode";

describe("the AI text node's request", () => {
  it.each([
    ["", ""],
    ["deepseek/deepseek-v3", "deepseek/deepseek-v3"],
  ])("always carries the model text the command requires (%j)", (chosen, sent) => {
    expect(textRequest("write", "", chosen).model).toBe(sent);
  });

  it("puts the wired-in text before the prompt", () => {
    expect(textRequest(" write ", " scene one ", "").messages).toEqual([{ role: "user", content: "scene one\n\nwrite" }]);
  });

  it.each([
    ["untouched: no sampling key", {}, {}],
    ["all three set", { temperature: 0.3, maxTokens: 1024, topP: 0.8 }, { temperature: 0.3, max_tokens: 1024, top_p: 0.8 }],
    ["temperature 0 is a setting", { temperature: 0 }, { temperature: 0 }],
    ["values out of their limits are not sent", { temperature: 3, maxTokens: 1.5, topP: -0.1 }, {}],
  ])("sends the sampling settings that are set (%s)", (_what, sampling, keys) => {
    const request = textRequest("write", "", "", sampling);
    const { prompt: _p, model: _m, messages: _s, ...rest } = request;
    expect(rest).toEqual(keys);
  });
});
