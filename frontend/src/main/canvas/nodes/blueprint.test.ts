import { describe, expect, it } from "vitest";
import { planText, readShotPlan } from "./blueprint";

describe("the shot plan", () => {
  it("writes one numbered line per shot, leaving out empty rows", () => {
    expect(
      planText([
        { description: "远景，雨夜小巷", camera: "推" },
        { description: "", camera: "" },
        { description: "她回头", camera: "" },
      ]),
    ).toBe("1. 远景，雨夜小巷（推）\n2. 她回头");
  });

  it.each([
    ['好的：\n```json\n[{"description":"远景","camera":"推"},{"desc":"特写","move":"固定"},{"camera":"摇"}]\n```', [["远景", "推"], ["特写", "固定"]]],
    ['{"shots":[{"content":"全景","camera_move":"升"}]}', [["全景", "升"]]],
    ["1. 远景，雨夜小巷（推）\n2、她回头 | 特写\n- 门开了\n\n", [["远景，雨夜小巷", "推"], ["她回头", "特写"], ["门开了", ""]]],
    ["[not json", [["[not json", ""]]],
    // A Markdown table under a heading: the header row and the numbers are not shots; an escaped bar stays.
    ["# 第1集 分镜\n\n| 镜头 | 画面 | 机位 |\n| --- | :---: | --- |\n| 1 | 远景，雨夜 | 推 |\n| 2 | 门 \\| 窗 |  |\n", [["远景，雨夜", "推"], ["门 | 窗", ""]]],
    ["# 分镜\n\n远景（推）", [["远景", "推"]]],
  ])("reads a draft %#", (draft, shots) => {
    expect(readShotPlan(draft)).toEqual(shots.map(([description, camera]) => ({ description, camera })));
  });

  it("reads back the text it writes", () => {
    const shots = [
      { description: "远景", camera: "推" },
      { description: "她回头", camera: "" },
    ];
    expect(readShotPlan(planText(shots))).toEqual(shots);
  });
});
