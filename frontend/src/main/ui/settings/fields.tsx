// Small form pieces shared by the settings tabs.

import type { ReactNode } from "react";
import { usePlainError } from "../../i18n";

export const inputClass = "mt-1 block w-full rounded bg-stone-800 px-3 py-1.5 text-stone-100 outline-none focus:ring-1 focus:ring-accent";

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="mb-3 block">
      <span className="text-xs text-stone-400">{label}</span>
      {children}
    </label>
  );
}

export function Toggle({ label, checked, onChange, name }: { label: string; checked: boolean; onChange: (on: boolean) => void; name: string }) {
  return (
    <label className="mb-2 flex items-center gap-2">
      <input type="checkbox" name={name} checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function FieldTable({ rows, empty, testId }: { rows: Array<[string, string]>; empty: string; testId?: string }) {
  if (rows.length === 0)
    return (
      <p className="text-xs text-stone-500" data-testid={testId}>
        {empty}
      </p>
    );
  return (
    <table className="mb-3 w-full text-xs" data-testid={testId}>
      <tbody>
        {rows.map(([key, value], index) => (
          <tr key={`${index}-${key}`} className="border-b border-stone-800">
            <td className="py-1 pr-3 text-stone-400">{key}</td>
            <td className="break-all py-1">{value}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

/** A one-line status under a form: green when it went well, red when it failed. */
export function Status({ text, failed }: { text: string; failed?: boolean }) {
  const plain = usePlainError();
  if (!text) return null;
  return (
    <p className={`mt-1 text-xs ${failed ? "text-red-400" : "text-emerald-400"}`} role={failed ? "alert" : "status"}>
      {failed ? plain(text) : text}
    </p>
  );
}
