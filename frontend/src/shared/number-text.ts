// What a number field makes of the text typed into it. The text stays as typed while the user types: a
// half-typed "0." or an emptied field is a step on the way to a number, not a number to correct. A text
// that already names a number within the limits counts at once; anything else waits until the field is
// left (or Enter is pressed), where it is clamped into the limits, or put back when it names no number;
// Escape brings back the value from before the typing.

export interface NumberLimits {
  min: number;
  /** No upper limit when left out. */
  max?: number;
  /** Whole numbers only (a port, a count). */
  integer?: boolean;
  /** How far the arrow keys move the value; 1 when left out. */
  step?: number;
}

// Full-width digits, point and signs, as a Chinese input method types them, read as their ASCII forms.
const FULL_WIDTH = /[\uff10-\uff19\uff0e\uff0b\uff0d\u3002]/g;
const asAscii = (char: string) => (char === "\u3002" ? "." : String.fromCharCode(char.charCodeAt(0) - 0xfee0));
const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/** The number a typed text names; null when it names none (empty, "-", "1e3", "1,5", words). */
export function readNumber(text: string): number | null {
  const plain = text.trim().replace(FULL_WIDTH, asAscii);
  if (!NUMBER.test(plain)) return null;
  const value = Number(plain);
  return Number.isFinite(value) ? value : null;
}

/** `value` within the limits, rounded to a whole number where only whole numbers are taken. */
export function clampTo(value: number, limits: NumberLimits): number {
  const whole = limits.integer ? Math.round(value) : value;
  return Math.min(limits.max ?? Number.POSITIVE_INFINITY, Math.max(limits.min, whole));
}

const within = (value: number, limits: NumberLimits) =>
  value >= limits.min && value <= (limits.max ?? Number.POSITIVE_INFINITY) && (!limits.integer || Number.isInteger(value));

/** The value a text counts as while it is being typed: the number it names when that is already allowed, else null. */
export function liveValue(text: string, limits: NumberLimits): number | null {
  const value = readNumber(text);
  return value !== null && within(value, limits) ? value : null;
}

/** The value a field settles on when left: the typed number clamped, or `previous` when the text names none. */
export function settledValue(text: string, limits: NumberLimits, previous: number): number {
  const value = readNumber(text);
  return value === null ? previous : clampTo(value, limits);
}

/**
 * What a field holds between two settles: the text typed so far, and the value the field had before the
 * typing began (what Escape brings back; a typed number within the limits already counts meanwhile).
 */
export interface Typing {
  text: string;
  before: number;
}

/**
 * What a field does on one act of the user: what it holds typed next (null: it shows its value) and the
 * value it hands on, when that changes.
 */
export interface FieldStep {
  typing: Typing | null;
  value?: number;
}

const handOn = (typing: Typing | null, next: number | null, value: number): FieldStep =>
  next === null || next === value ? { typing } : { typing, value: next };

/** A keystroke (or a paste) left `text` in the field: shown as it is; counted at once when already allowed. */
export function typedStep(text: string, typing: Typing | null, value: number, limits: NumberLimits): FieldStep {
  return handOn({ text, before: typing?.before ?? value }, liveValue(text, limits), value);
}

/** The field is left or Enter pressed: a typed text settles, clamped; one that names no number goes. */
export function leftStep(typing: Typing | null, value: number, limits: NumberLimits): FieldStep {
  return handOn(null, typing === null ? null : settledValue(typing.text, limits, value), value);
}

/** Escape: the typing goes, and the value from before it comes back. */
export function escapeStep(typing: Typing | null, value: number): FieldStep {
  return handOn(null, typing?.before ?? null, value);
}

/** An arrow key: one step up or down from what the field holds, within the limits. */
export function arrowStep(typing: Typing | null, value: number, direction: 1 | -1, limits: NumberLimits): FieldStep {
  const from = typing === null ? value : settledValue(typing.text, limits, value);
  const step = limits.step ?? 1;
  // Rounded to the step's own decimals, so that 0.1 + 0.2 lands on 0.3.
  const decimals = (String(step).split(".")[1] ?? "").length;
  return handOn(null, clampTo(Number((from + direction * step).toFixed(decimals)), limits), value);
}

/** How a value shows in its field: without the float's noise (0.30000000000000004 shows as 0.3). */
export function numberText(value: number): string {
  return Number.isFinite(value) ? String(Number(value.toPrecision(12))) : "";
}

/** The limits as a user reads them, with the unit when there is one: "0.5–20 秒", "≥ 1". */
export function limitsText(limits: NumberLimits, unit = ""): string {
  const range = limits.max === undefined ? `≥ ${numberText(limits.min)}` : `${numberText(limits.min)}–${numberText(limits.max)}`;
  return unit ? `${range} ${unit}` : range;
}
