// A name typed in place (a stage, a scene, an actor, a camera): committed when the field loses focus or Enter
// is pressed, and put back when left empty.

import { useEffect, useState } from "react";

export function NameField({ value, onCommit, label }: { value: string; onCommit: (name: string) => void; label: string }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => (text.trim() && text.trim() !== value ? onCommit(text.trim()) : setText(value));
  return (
    <input
      aria-label={label}
      className="min-w-0 flex-1 rounded bg-stone-800 px-1 py-0.5 text-xs"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === "Enter" && (e.currentTarget as HTMLInputElement).blur()}
    />
  );
}
