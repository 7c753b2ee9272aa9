// 高级, folded: the sampling settings of a text request, each off (the service's own default) until the
// user turns it on.

import { NumberField } from "../../shared/number-field";
import { useText, type TextKey } from "../i18n";
import { SAMPLING_FIELDS, type Sampling, type SamplingKey } from "../sampling";

const LABELS: Record<SamplingKey, TextKey> = { temperature: "samplingTemperature", maxTokens: "samplingMaxTokens", topP: "samplingTopP" };

export function SamplingFields({ value, onChange }: { value: Sampling; onChange: (next: Sampling) => void }) {
  const text = useText();
  const without = (key: SamplingKey) => {
    const { [key]: _dropped, ...rest } = value;
    return rest;
  };
  return (
    <details className="text-xs text-stone-400" data-testid="sampling">
      <summary className="cursor-pointer select-none">{text("advanced")}</summary>
      <div className="mt-1 flex flex-col gap-1">
        {SAMPLING_FIELDS.map((field) => {
          const on = value[field.key] !== undefined;
          const label = text(LABELS[field.key]);
          return (
            <div key={field.key} className="flex items-center gap-2">
              <label className="flex w-28 shrink-0 items-center gap-1">
                <input
                  type="checkbox"
                  name={`sampling-${field.key}-on`}
                  checked={on}
                  onChange={(e) => onChange(e.target.checked ? { ...value, [field.key]: field.start } : without(field.key))}
                />
                {label}
              </label>
              <NumberField
                label={label}
                name={`sampling-${field.key}`}
                className="nodrag w-24 rounded bg-stone-800 px-2 py-0.5 text-stone-100 disabled:opacity-50"
                disabled={!on}
                value={value[field.key] ?? field.start}
                min={field.min}
                max={field.max}
                integer={field.integer}
                step={field.step}
                onChange={(n) => onChange({ ...value, [field.key]: n })}
              />
            </div>
          );
        })}
      </div>
    </details>
  );
}
