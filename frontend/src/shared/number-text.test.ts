import { describe, expect, it } from "vitest";
import { arrowStep, escapeStep, leftStep, limitsText, numberText, readNumber, typedStep, type FieldStep, type NumberLimits, type Typing } from "./number-text";

/**
 * A field fed key by key as a user types (`texts` are what the field holds after each key), then left (or
 * Escape pressed): what it showed after each key, and the value it ends on.
 */
function typeThenLeave(start: number, texts: string[], limits: NumberLimits, end: "leave" | "escape" = "leave") {
  let value = start;
  let typing: Typing | null = null;
  const shown: string[] = [];
  const showing = () => typing?.text ?? numberText(value);
  const take = (step: FieldStep) => {
    typing = step.typing;
    if (step.value !== undefined) value = step.value;
  };
  for (const text of texts) {
    take(typedStep(text, typing, value, limits));
    shown.push(showing());
  }
  take(end === "leave" ? leftStep(typing, value, limits) : escapeStep(typing, value));
  return { shown, value, after: showing() };
}

const keys = (text: string) => [...text].map((_, i) => text.slice(0, i + 1));

describe("a number field typed key by key", () => {
  const frame: NumberLimits = { min: 0.5, max: 20, step: 0.5 };
  const cases: Array<{ name: string; start: number; texts: string[]; limits: NumberLimits; end?: "escape"; shown?: string[]; value: number }> = [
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
    { name: "99 then Escape: the value from before, not the 9 counted on the way", start: 3, texts: keys("99"), limits: frame, end: "escape", shown: ["9", "99"], value: 3 },
    { name: "7 then Escape over 0.5: 0.5 again", start: 0.5, texts: keys("7"), limits: frame, end: "escape", value: 0.5 },
    { name: "Escape with nothing typed keeps the value", start: 2, texts: [], limits: frame, end: "escape", value: 2 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const typed = typeThenLeave(c.start, c.texts, c.limits, c.end);
      if (c.shown) expect(typed.shown).toEqual(c.shown);
      expect(typed.value).toBe(c.value);
      expect(typed.after).toBe(numberText(c.value));
    });
  }

  it("counts a typed number at once only when it is within the limits", () => {
    expect(typedStep("0.5", null, 1.5, frame)).toEqual({ typing: { text: "0.5", before: 1.5 }, value: 0.5 });
    expect(typedStep("0", null, 1.5, frame)).toEqual({ typing: { text: "0", before: 1.5 } });
    expect(typedStep("30", { text: "3", before: 1 }, 3, frame)).toEqual({ typing: { text: "30", before: 1 } });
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
    expect(arrowStep(null, 0.2, 1, { min: 0, max: 1, step: 0.1 })).toEqual({ typing: null, value: 0.3 });
    expect(arrowStep({ text: "0.7", before: 2 }, 3, -1, { min: 0.5, max: 20, step: 0.5 })).toEqual({ typing: null, value: 0.5 });
    expect(arrowStep(null, 20, 1, { min: 0.5, max: 20, step: 0.5 })).toEqual({ typing: null });
  });

  it("shows values and limits plainly", () => {
    expect(numberText(0.1 + 0.2)).toBe("0.3");
    expect(limitsText({ min: 0.5, max: 20 }, "秒")).toBe("0.5–20 秒");
    expect(limitsText({ min: 1 })).toBe("≥ 1");
  });
});
