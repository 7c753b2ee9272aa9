// The workbench's small form pieces: a labelled text, text area and choice, and a picture shown from
// wherever the project keeps it.

import type { ReactNode } from "react";
import { useDisplayUrl } from "../canvas/nodes/NodeFrame";

const fieldClass = "mt-1 block w-full rounded bg-stone-800 px-2 py-1 text-sm text-stone-100 outline-none focus:ring-1 focus:ring-accent disabled:opacity-60";

export function Labeled({ label, children, className = "" }: { label: string; children: ReactNode; className?: string }) {
  return (
    <label className={`mb-2 block ${className}`}>
      <span className="text-xs text-stone-400">{label}</span>
      {children}
    </label>
  );
}

interface TextProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  name?: string;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
}

export function TextField({ label, value, onChange, name, placeholder, disabled, className }: TextProps) {
  return (
    <Labeled label={label} className={className}>
      <input className={fieldClass} name={name} value={value} placeholder={placeholder} disabled={disabled} onChange={(e) => onChange(e.target.value)} />
    </Labeled>
  );
}

export function TextBox({ label, value, onChange, name, placeholder, disabled, className, rows = 2 }: TextProps & { rows?: number }) {
  return (
    <Labeled label={label} className={className}>
      <textarea
        className={`${fieldClass} resize-y`}
        rows={rows}
        name={name}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
      />
    </Labeled>
  );
}

export function Choice({
  label,
  value,
  options,
  onChange,
  name,
  disabled,
  className,
}: {
  label: string;
  value: string;
  options: Array<[string, string]>;
  onChange: (value: string) => void;
  name?: string;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <Labeled label={label} className={className}>
      <select className={fieldClass} name={name} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {options.map(([key, text]) => (
          <option key={key} value={key}>
            {text}
          </option>
        ))}
      </select>
    </Labeled>
  );
}

/** A picture of the project (stored path, asset reference or address); nothing while it cannot be shown. */
export function StoredPicture({ source, alt, className, onClick }: { source: string; alt: string; className: string; onClick?: () => void }) {
  const url = useDisplayUrl(source, "image");
  if (!url) return <div className={`${className} bg-stone-800`} aria-label={alt} />;
  const image = <img className={`${className} bg-stone-800 object-contain`} src={url} alt={alt} data-picture={source} />;
  return onClick ? (
    <button type="button" className="block" onClick={onClick} aria-label={alt}>
      {image}
    </button>
  ) : (
    image
  );
}

export const smallButton = "rounded bg-stone-800 px-2 py-0.5 text-xs text-stone-200 hover:bg-stone-700 disabled:opacity-50";
