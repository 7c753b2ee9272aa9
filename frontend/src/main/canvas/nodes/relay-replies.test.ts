import { describe, expect, it } from "vitest";
import { bgmOutcome, bgmTaskId, extractedEntries } from "./relay-replies";

describe("extraction replies", () => {
  it("finds the named entries wherever the relay put the list", () => {
    const cases: Array<[string, unknown, Parameters<typeof extractedEntries>[1], string[]]> = [
      ["a list at the top", [{ name: "林晚", description: "女主" }, { title: "" }], "character", ["林晚:女主"]],
      ["under the kind's name", { characters: [{ name: "沈舟", desc: "男主" }] }, "character", ["沈舟:男主"]],
      ["inside data", { data: { scenes: [{ name: "雨夜长街", prompt: "霓虹" }] } }, "scene", ["雨夜长街:霓虹"]],
      ["plain names", { items: ["油纸伞", " "] }, "item", ["油纸伞:"]],
      ["JSON text", JSON.stringify({ voices: [{ character_name: "林晚", voice_description: "温柔" }] }), "voice", ["林晚:温柔"]],
      ["nothing usable", { message: "ok" }, "scene", []],
    ];
    for (const [name, reply, kind, expected] of cases) {
      expect(
        extractedEntries(reply, kind).map((e) => `${e.name}:${e.description}`),
        name,
      ).toEqual(expected);
    }
  });
});

describe("background music replies", () => {
  it("reads the task and its outcome", () => {
    expect(bgmTaskId({ task_id: "b1" })).toBe("b1");
    expect(bgmTaskId({ data: { id: 7 } })).toBe("7");
    expect(bgmTaskId({ script: "echo" })).toBeNull();

    expect(bgmOutcome({ status: "running" })).toEqual({ state: "pending" });
    expect(bgmOutcome({ data: { status: "succeeded", audio_url: "https://m/a.mp3" } })).toEqual({ state: "done", value: "https://m/a.mp3" });
    expect(bgmOutcome({ audio_url: "https://m/a.mp3" })).toEqual({ state: "done", value: "https://m/a.mp3" });
    expect(bgmOutcome({ status: "failed", error: "quota" })).toEqual({ state: "failed", message: "quota" });
    expect(bgmOutcome({ status: "done" })).toEqual({ state: "failed", message: "background music finished without audio" });
  });
});
