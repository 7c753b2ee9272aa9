import { describe, expect, it } from "vitest";
import { agentOutputType, agentPrompt, nodeForAgentResult, normalOutputType, readAgentTemplates, type AgentTemplate } from "./agent-replies";

const template = (id: string, content: string, outputType: string | null = null): AgentTemplate => ({
  id,
  name: id,
  description: "",
  content,
  outputType,
});

describe("agent templates", () => {
  it("reads the templates in the relay's usual shapes, leaving out entries without an id or name", () => {
    expect(
      readAgentTemplates({
        templates: [
          { id: "t1", name: "润色", content: "润色：{{input}}", output_type: "text", category: "智能体模板" },
          { template_key: "t2", title: "剧本", prompt: "写剧本" },
          { content: "nameless" },
        ],
      }),
    ).toEqual([
      { id: "t1", name: "润色", description: "", content: "润色：{{input}}", outputType: "text" },
      { id: "t2", name: "剧本", description: "", content: "写剧本", outputType: null },
    ]);
    expect(readAgentTemplates({ data: { items: [{ name: "only a name" }] } })).toEqual([
      { id: "only a name", name: "only a name", description: "", content: "", outputType: null },
    ]);
    expect(readAgentTemplates({ templates: [] })).toEqual([]);
  });

  it.each([
    ["text", "text"],
    ["image_prompt", "image_prompt"],
    ["imagePrompt", "image_prompt"],
    ["image-prompt", "image_prompt"],
    ["Script", "script"],
    ["video", "text"],
    [null, "text"],
  ])("takes the output type %j as %j", (value, type) => {
    expect(normalOutputType(value)).toBe(type);
  });

  it("asks the output-type reply for the template's type, then the template itself", () => {
    const t = template("t1", "x", "script");
    expect(agentOutputType({ types: [], templates: { t1: "image_prompt" } }, t)).toBe("image_prompt");
    expect(agentOutputType({ data: { t1: { output_type: "text" } } }, t)).toBe("text");
    expect(agentOutputType({ types: [{ key: "text" }] }, t)).toBe("script");
    expect(agentOutputType(null, template("t2", "x"))).toBe("text");
  });

  it("puts the input where the template says, else after it", () => {
    expect(agentPrompt(template("a", "改写：{{input}}。再来：{{input}}"), " 雨夜 ")).toBe("改写：雨夜。再来：雨夜");
    expect(agentPrompt(template("b", "写成剧本"), "雨夜")).toBe("写成剧本\n\n雨夜");
    expect(agentPrompt(template("c", ""), "雨夜")).toBe("雨夜");
  });

  it("places the result as a node of its output type", () => {
    expect(nodeForAgentResult("text", "r")).toEqual({ type: "textAnnotationNode", data: { text: "r" } });
    expect(nodeForAgentResult("image_prompt", "r")).toEqual({ type: "imageNode", data: { prompt: "r" } });
    expect(nodeForAgentResult("script", "r")).toEqual({ type: "aiTextNode", data: { prompt: "", text: "r" } });
  });
});
