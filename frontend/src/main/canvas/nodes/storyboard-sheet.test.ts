import { describe, expect, it } from "vitest";
import { shotLines } from "./blueprint";
import { FRAME_COUNTS, sheetGrid, sheetPrompt, sheetSize } from "./storyboard-sheet";

describe("a storyboard sheet to generate", () => {
  it("lays every offered frame count on a grid that holds it", () => {
    for (const frames of FRAME_COUNTS) {
      const { rows, cols } = sheetGrid(frames);
      expect(rows * cols).toBe(frames);
      expect(cols).toBeGreaterThanOrEqual(rows);
    }
    expect(sheetGrid(5)).toEqual({ rows: 2, cols: 3 });
    expect(sheetGrid(0)).toEqual({ rows: 1, cols: 1 });
  });

  it.each([
    [{ rows: 3, cols: 3 }, "16:9", { size: "2048x1152", aspectRatio: "16:9" }],
    [{ rows: 2, cols: 2 }, "9:16", { size: "1152x2048", aspectRatio: "9:16" }],
    [{ rows: 2, cols: 3 }, "1:1", { size: "2048x1360", aspectRatio: "3:2" }],
    [{ rows: 3, cols: 4 }, "4:3", { size: "2048x1152", aspectRatio: "16:9" }],
  ])("asks for a %j sheet of %s frames at %j", (grid, ratio, expected) => {
    expect(sheetSize(grid, ratio)).toEqual(expected);
  });

  it("numbers the shots after the grid's description, as many as the sheet holds", () => {
    const shots = shotLines("1. 远景（推）\n\n2、她回头\n- 门开了\n多余的一行\n第五行");
    expect(shots).toEqual(["远景（推）", "她回头", "门开了", "多余的一行", "第五行"]);
    const prompt = sheetPrompt(shots, 4, "16:9");
    expect(prompt.split("\n")).toEqual([expect.stringContaining("2 行 2 列共 4 格"), "1. 远景（推）", "2. 她回头", "3. 门开了", "4. 多余的一行"]);
  });
});
