import { describe, expect, it } from "vitest";
import { arrowStep, leftStep, limitsText, numberText, readNumber, typedStep, type NumberLimits } from "./number-text";

/**
 * A field fed key by key as a user types (`texts` are what the field holds after each key), then left:
 * what it showed after each key, and the value it ends on.
 */
function typeThenLeave(start: number, texts: string[], limits: NumberLimits) {
  let value = start;
  let draft: string | null = null;
  const shown: string[] = [];
  const take = (step: { draft: string | null; value?: number }) => {
    draft = step.draft;
    if (step.value !== undefined) value = step.value;
  };
  for (const text of texts) {
    take(typedStep(text, value, limits));
    shown.push(draft ?? numberText(value));
  }
  take(leftStep(draft, value, limits));
  return { shown, value, after: draft ?? numberText(value) };
}

const keys = (text: string) => [...text].map((_, i) => text.slice(0, i + 1));

describe("a number field typed key by key", () => {
  const frame: NumberLimits = { min: 0.5, max: 20, step: 0.5 };
  const cases: Array<{ name: string; start: number; texts: string[]; limits: NumberLimits; shown?: string[]; value: number }> = [
    { name: "a frame's length of 0.5 over a selected 1.5", start: 1.5, texts: keys("0.5"), limits: frame, shown: ["0", "0.", "0.5"], value: 0.5 },
    { name: "emptied, then 2", start: 3, texts: ["", "2"], limits: frame, shown: ["", "2"], value: 2 },
    { name: "a path speed of 0.5", start: 4, texts: keys("0.5"), limits: { min: 0.5, max: 40 }, value: 0.5 },
    { name: "4096 tokens over 8192", start: 8192, texts: keys("4096"), limits: { min: 256, max: 65536, integer: true }, shown: ["4", "40", "409", "4096"], value: 4096 },
    { name: "below the least, clamped when left", start: 3, texts: keys("0.2"), limits: frame, value: 0.5 },
    { name: "above the most, clamped when left", start: 3, texts: keys("25"), limits: frame, value: 20 },
    { name: "emptied and left: the value it had", start: 3, texts: [""], limits: frame, value: 3 },
    { name: "a half-typed point left: the number so far", start: 3, texts: keys("2."), limits: frame, value: 2 },
    { name: "words left: the value it had", start: 3, texts: keys("abc"), limits: frame, value: 3 },
    { name: "a fraction where whole numbers are taken, rounded", start: 2, texts: keys("3.6"), limits: { min: 1, max: 12, integer: true }, value: 4 },
    { name: "full-width digits from an input method", start: 1, texts: ["０．５"], limits: frame, value: 0.5 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const typed = typeThenLeave(c.start, c.texts, c.limits);
      if (c.shown) expect(typed.shown).toEqual(c.shown);
      expect(typed.value).toBe(c.value);
      expect(typed.after).toBe(numberText(c.value));
    });
  }

  it("counts a typed number at once only when it is within the limits", () => {
    expect(typedStep("0.5", 1.5, frame)).toEqual({ draft: "0.5", value: 0.5 });
    expect(typedStep("0", 1.5, frame)).toEqual({ draft: "0" });
    expect(typedStep("30", 1.5, frame)).toEqual({ draft: "30" });
  });
});

describe("number text", () => {
  it("reads only whole numbers in plain notation", () => {
    const read: Array<[string, number | null]> = [
      ["0.5", 0.5],
      [" .5 ", 0.5],
      ["2.", 2],
      ["-3", -3],
      ["", null],
      ["-", null],
      [".", null],
      ["1e3", null],
      ["1,5", null],
      ["0x10", null],
      ["Infinity", null],
    ];
    for (const [text, value] of read) expect(readNumber(text), text).toBe(value);
  });

  it("arrow keys step from what is typed, within the limits and without float noise", () => {
    expect(arrowStep(null, 0.2, 1, { min: 0, max: 1, step: 0.1 })).toEqual({ draft: null, value: 0.3 });
    expect(arrowStep("0.7", 3, -1, { min: 0.5, max: 20, step: 0.5 })).toEqual({ draft: null, value: 0.5 });
    expect(arrowStep(null, 20, 1, { min: 0.5, max: 20, step: 0.5 })).toEqual({ draft: null });
  });

  it("shows values and limits plainly", () => {
    expect(numberText(0.1 + 0.2)).toBe("0.3");
    expect(limitsText({ min: 0.5, max: 20 }, "秒")).toBe("0.5–20 秒");
    expect(limitsText({ min: 1 })).toBe("≥ 1");
  });
});
