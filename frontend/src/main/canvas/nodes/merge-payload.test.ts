import { describe, expect, it } from "vitest";
import { MERGE_DEFAULTS } from "./merge-payload";

// WCAG relative luminance and contrast ratio.
const luminance = ([r, g, b]: number[]) => {
  const linear = (c: number) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
};
const contrast = (a: number[], b: number[]) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};
const rgb = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
// The sheet's label box (alpha 166) and note band (alpha 153) are black laid over the cell's picture.
const over = (alpha: number, under: number[]) => under.map((c) => Math.round(c * (1 - alpha / 255)));

describe("the merged sheet's labels", () => {
  it("read well on their boxes over the lightest and darkest pictures", () => {
    for (const picture of [[255, 255, 255], [0, 0, 0], [255, 220, 0]]) {
      for (const alpha of [166, 153]) expect(contrast(rgb(MERGE_DEFAULTS.textColor), over(alpha, picture))).toBeGreaterThanOrEqual(4.5);
    }
    expect(MERGE_DEFAULTS.noteHeight).toBe(0);
  });
});
