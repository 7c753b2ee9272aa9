import { afterEach, describe, expect, it, vi } from "vitest";
import type { GenerateTextRequest } from "./commands";
import { installFakeFramework, removeFakeFramework } from "../api/fake-framework";
import { generateImage } from "../api/generation";
import { generateText, generateTextStream, NON_STRING_PAYLOAD } from "../api/relay-ai";
import { plainError } from "../shared/plain-errors";
import { parsePlan } from "./block-world";
import { deskCommands } from "./commands";
import { chooseTextModel, jsonGenerator, planRequest, readReply, rememberedTextModel, textReply, UnreadableReply } from "./text-model";

describe("choosing the text model", () => {
  it.each([
    [["gpt-4o", "DeepSeek-R1-Reasoner", "deepseek-v3-pro", "deepseek-chat", "deepseek-v3"], "deepseek-chat"],
    [["gpt-4o", "deepseek-think", "DeepSeek-Pro"], "deepseek-think"],
    [["qwen-max", "gpt-4o"], "qwen-max"],
  ])("%j → %s", (models, expected) => {
    expect(chooseTextModel(models)).toBe(expected);
  });

  it("an empty list is an error", () => {
    expect(() => chooseTextModel([])).toThrow("没有可用的文本模型");
  });

  it("the viewfinder reuses its remembered choice only while it is offered", () => {
    expect(rememberedTextModel(["a", "b"], "b")).toBe("b");
    expect(rememberedTextModel(["a", "c"], "b")).toBe("a");
    expect(rememberedTextModel(["a"], null)).toBe("a");
    expect(rememberedTextModel([], "b")).toBe("");
  });
});

describe("asking for a JSON document", () => {
  afterEach(() => removeFakeFramework());

  it("sends the rule text and the prompt as a JSON-object request to a model chosen once", async () => {
    const listTextModels = vi.fn(async () => ["gpt-4o", "deepseek-v3"]);
    const generateText = vi.fn(async (_request: GenerateTextRequest) => '{"stage":1}');
    const generate = jsonGenerator({ listTextModels, generateText }, "只输出 JSON");
    expect(await generate("两个人在雨里")).toBe('{"stage":1}');
    await generate("再来一个", "另一份规则");
    expect(listTextModels).toHaveBeenCalledOnce();
    expect(generateText.mock.calls[1][0]).toMatchObject({ model: "deepseek-v3", system_prompt: "另一份规则", messages: [{ content: "另一份规则" }, {}] });
    expect(generateText.mock.calls[0]).toEqual([
      {
        model: "deepseek-v3",
        prompt: "两个人在雨里",
        system_prompt: "只输出 JSON",
        messages: [
          { role: "system", content: "只输出 JSON" },
          { role: "user", content: "两个人在雨里" },
        ],
        temperature: 0.7,
        max_tokens: 32768,
        extra_params: { response_format: { type: "json_object" } },
      },
    ]);
  });

  it("a failed model list is asked again next time", async () => {
    const listTextModels = vi.fn().mockRejectedValueOnce("relay down").mockResolvedValue(["m1"]);
    const generate = jsonGenerator({ listTextModels, generateText: async () => "{}" }, "rules");
    await expect(generate("x")).rejects.toBe("relay down");
    expect(await generate("x")).toBe("{}");
  });

  // Through the desks' own command wrappers, which refuse an empty reply before the desk sees it.
  const requests: Array<[string, () => Promise<string>]> = [
    ["the master and storyboard desks' JSON request", () => jsonGenerator(deskCommands, "rules")("x")],
    ["the viewfinder's plan request", () => textReply(deskCommands, planRequest("deepseek-chat", "rules", "x"))],
  ];
  const replies: Array<[string, () => unknown]> = [
    ["an empty reply", () => ""],
    ["a blank reply", () => "  \n"],
    ["no reply at all", () => null],
    // The command's own refusal of a reply object without text, which quotes the reply.
    ["a reply without text", () => Promise.reject("missing text in response: {}")],
  ];
  it.each(requests.flatMap(([request, ask]) => replies.map(([name, reply]) => [request, name, ask, reply] as const)))(
    "%s: %s is an error naming the model, in words the desks show as they are",
    async (_request, _name, ask, reply) => {
      installFakeFramework((cmd) => (cmd === "get_available_text_models" ? ["deepseek-chat"] : reply()));
      const failure = await ask().catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      expect(plainError(failure)).toBe("模型 deepseek-chat 没有返回内容");
    },
  );
});

describe("an empty reply on the canvas and the workbench", () => {
  afterEach(() => removeFakeFramework());

  // The wrappers the canvas nodes and the workbench rows call: their error keeps its own message, and the
  // one plain wording says it as the empty-reply line.
  const wrappers: Array<[string, () => Promise<unknown>, string, unknown[]]> = [
    ["generate_text", () => generateText({ prompt: "x" }), NON_STRING_PAYLOAD, [null, ""]],
    ["generate_text_stream", () => generateTextStream({ prompt: "x" }), NON_STRING_PAYLOAD, [null]],
    ["generate_image", () => generateImage({ prompt: "x" }), "Generation returned empty image source", [null, ""]],
  ];
  it.each(wrappers.flatMap(([name, ask, message, replies]) => replies.map((reply) => [name, JSON.stringify(reply), ask, message, reply] as const)))(
    "%s answering %s",
    async (_name, _shown, ask, message, reply) => {
      installFakeFramework(() => reply);
      const failure = await ask().catch((error: unknown) => error);
      expect((failure as Error).message).toBe(message);
      expect(plainError(failure)).toBe("模型没有返回内容：请再试一次，或者换一个模型");
    },
  );
});

describe("reading a reply", () => {
  it("gives what the reader makes of it, and a reply it cannot use, whatever is wrong, as an unreadable one", () => {
    expect(readReply('```json\n{"version": 3}\n```', parsePlan).objects).toEqual([]);
    for (const reply of ["好的，这是计划：", '{"version": 2}', '{"version": 3, "objects": [{"x": "left"}]}']) {
      expect(() => readReply(reply, parsePlan), reply).toThrow(UnreadableReply);
    }
  });
});
