import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { KIT_ENTRIES } from "../../../kit/build";
import { MANNEQUINS } from "../../../kit/mannequin";
import { parseRuleFile, parseShotList, RULE_FILES, RULE_TYPES, rulePrompt } from "./ai-rules";
import { framesFromShots } from "./frames";
import { CRATE, emptySornScene, SCENE_FORMAT_VERSION } from "./scene";

const shipped = (fileName: string) => readFileSync(new URL(`../../../public/sorn/ai-rules/${fileName}`, import.meta.url), "utf8");

describe("rule files", () => {
  it("the three shipped files read, one per kind of request, for the desk's scene format", () => {
    for (const type of RULE_TYPES) {
      const rule = parseRuleFile(shipped(RULE_FILES[type]), RULE_FILES[type]);
      expect(rule.type).toBe(type);
      expect(rule.sceneFormatVersion).toBe(SCENE_FORMAT_VERSION);
      expect(rule.prompt).toContain('"sceneFormatVersion": 2');
    }
  });

  it("name exactly the kit's models, every one of them", () => {
    const kit = new Set([...KIT_ENTRIES.map((e) => e.id), ...MANNEQUINS.map((m) => m.id)]);
    for (const type of RULE_TYPES) {
      const prompt = parseRuleFile(shipped(RULE_FILES[type]), RULE_FILES[type]).prompt;
      const list = prompt.slice(prompt.indexOf("可用的模型 id："));
      const named = new Set([...list.matchAll(/([a-z][a-z0-9-]+)（/g)].map((m) => m[1]));
      expect(named).toEqual(new Set([...kit, CRATE]));
    }
  });

  const valid = { type: "scene", name: "搭场景", sceneFormatVersion: SCENE_FORMAT_VERSION, prompt: "只输出 JSON" };
  it.each([
    ["{", "不是有效的 JSON"],
    ["[]", "应为 JSON 对象"],
    [JSON.stringify({ ...valid, type: "poem" }), "type 应为 scene、revise、shots 之一"],
    [JSON.stringify({ ...valid, name: " " }), "缺少 name"],
    [JSON.stringify({ ...valid, prompt: 3 }), "缺少 prompt"],
    [JSON.stringify({ ...valid, sceneFormatVersion: 1 }), "写给场景格式版本 1，导演台使用版本 2"],
    [JSON.stringify({ ...valid, sceneFormatVersion: "2" }), "写给场景格式版本 2，"],
  ])("refuses %s", (text, message) => {
    expect(() => parseRuleFile(text, "mine.json")).toThrow(message);
  });

  it("revisions and shot lists carry the current scene; a new scene does not", () => {
    const scene = emptySornScene("书房");
    const rule = parseRuleFile(JSON.stringify(valid), "x.json");
    expect(rulePrompt(rule, " 两个人吵架 ", scene)).toBe("两个人吵架");
    const revise = rulePrompt({ ...rule, type: "revise" }, "加一盏灯", scene);
    expect(revise.startsWith("加一盏灯\n\n当前场景（JSON）：\n")).toBe(true);
    expect(JSON.parse(revise.slice(revise.indexOf("{")))).toEqual(scene);
  });
});

describe("shot-list replies", () => {
  it("become frames of the current scene with their camera moves", () => {
    const reply = [
      "```json",
      JSON.stringify({
        shots: [
          { title: "全景", duration: 99, camera: { position: [0, 3, 9], target: [0, 1, 0] } },
          { note: "推近", camera: { position: [0, 2, 6], target: [0, 1, 0] }, cameraEnd: { position: [0, 1.6, 3], target: [0, 1.4, 0], fovDeg: 35 } },
        ],
      }),
      "```",
    ].join("\n");
    const frames = framesFromShots(emptySornScene("街口"), parseShotList(reply));
    expect(frames.map((f) => [f.title, f.duration, f.note])).toEqual([
      ["全景", 20, ""],
      ["镜头 2", 3, "推近"],
    ]);
    expect(frames[0].to).toEqual(frames[0].from);
    expect(frames[1].to).toEqual({ position: [0, 1.6, 3], target: [0, 1.4, 0], fovDeg: 35 });
    expect(frames[1].scene.camera).toEqual(frames[1].from);
  });

  it.each([
    ['{"shots": []}', "没有镜头列表"],
    ["好的，这是镜头：", "不是有效的 JSON"],
    ['{"shots": [{"camera": {"position": [0, 1, 0], "target": [0, 1, 0]}}]}', "shots[0].camera 的机位与目标点重合"],
    ['{"shots": [{"title": "缺机位"}]}', "shots[0].camera 应为对象"],
  ])("refuses %s", (reply, message) => {
    expect(() => framesFromShots(emptySornScene(), parseShotList(reply))).toThrow(message);
  });
});
