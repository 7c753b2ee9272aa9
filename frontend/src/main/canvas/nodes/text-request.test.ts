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
});
