// The one number field of the pages (the main application's and the desks'): it shows what the user types,
// keystroke by keystroke, and settles the value when the field is left or Enter is pressed (see
// number-text). A text field rather than the browser's number input: that one reads a half-typed "0." as
// empty in some engines, and the field would then not know what the user sees in it.

import { useEffect, useRef, useState } from "react";
import { arrowStep, escapeStep, leftStep, limitsText, liveValue, numberText, typedStep, type FieldStep, type NumberLimits, type Typing } from "./number-text";

export interface NumberFieldProps extends NumberLimits {
  value: number;
  /** Called with a typed value already within the limits, and with the settled one when the field is left. */
  onChange: (value: number) => void;
  /** Called after the field was left (an editor closes its history step there). */
  onDone?: () => void;
  label: string;
  /** Shown after the limits in the field's hint ("秒"). */
  unit?: string;
  name?: string;
  className?: string;
  disabled?: boolean;
  testId?: string;
}

// Out of the limits or no number yet: the field is marked until it settles.
const MARKED = "aria-invalid:ring-1 aria-invalid:ring-amber-500";

export function NumberField({ value, onChange, onDone, label, unit, name, className = "", disabled, testId, ...limits }: NumberFieldProps) {
  // What the user has typed since the field last settled; null when it shows the value itself.
  const [typing, setTyping] = useState<Typing | null>(null);
  const take = (step: FieldStep) => {
    setTyping(step.typing);
    if (step.value !== undefined) onChange(step.value);
  };
  // A field taken away while it holds a typed text (its row chosen away, its panel closed) still settles
  // it, onto what the field was for when the text was typed.
  const unsettled = useRef<(() => void) | null>(null);
  unsettled.current =
    typing === null
      ? null
      : () => {
          const settled = leftStep(typing, value, limits).value;
          if (settled !== undefined) onChange(settled);
        };
  useEffect(() => () => unsettled.current?.(), []);

  const hint = limitsText(limits, unit);
  return (
    <input
      type="text"
      inputMode={limits.integer ? "numeric" : "decimal"}
      autoComplete="off"
      className={`${className} ${MARKED}`}
      name={name}
      aria-label={label}
      title={hint}
      aria-invalid={typing !== null && liveValue(typing.text, limits) === null}
      data-testid={testId}
      disabled={disabled}
      value={typing?.text ?? numberText(value)}
      onChange={(event) => take(typedStep(event.target.value, typing, value, limits))}
      onBlur={() => {
        take(leftStep(typing, value, limits));
        onDone?.();
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter") take(leftStep(typing, value, limits));
        else if (event.key === "Escape" && typing !== null) {
          // The typing goes (the dialog around the field stays open): back to the value from before it.
          event.stopPropagation();
          take(escapeStep(typing, value));
        } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
          event.preventDefault();
          take(arrowStep(typing, value, event.key === "ArrowUp" ? 1 : -1, limits));
        }
      }}
    />
  );
}
