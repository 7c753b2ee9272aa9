import type { ReactNode } from "react";

export function Modal({ title, children, actions }: { title: string; children: ReactNode; actions: ReactNode }) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" data-no-drag="true">
      <div role="dialog" aria-label={title} className="w-96 rounded-xl bg-stone-900 p-6 shadow-2xl ring-1 ring-stone-700">
        <h2 className="mb-3 text-lg font-semibold">{title}</h2>
        <div className="mb-5 text-sm text-stone-300">{children}</div>
        <div className="flex justify-end gap-2">{actions}</div>
      </div>
    </div>
  );
}

export function Button({
  children,
  onClick,
  primary,
  disabled,
  type = "button",
  label,
}: {
  children: ReactNode;
  onClick?: () => void;
  primary?: boolean;
  disabled?: boolean;
  type?: "button" | "submit";
  label?: string;
}) {
  return (
    <button
      type={type}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className={`whitespace-nowrap rounded-md px-3 py-1.5 text-sm disabled:opacity-50 ${
        primary ? "bg-accent text-white hover:brightness-110" : "bg-stone-800 text-stone-200 hover:bg-stone-700"
      }`}
    >
      {children}
    </button>
  );
}
