import { useEffect, useRef, type ReactNode } from "react";
import { DialogStack, dialogKeyAction } from "./dialog-keys";

const openDialogs = new DialogStack();

interface ModalProps {
  title: string;
  children: ReactNode;
  actions: ReactNode;
  /** What Enter does (the primary action); none: Enter does nothing. */
  onConfirm?: () => void;
  /** What Escape does (cancel or close); none: Escape does nothing. */
  onCancel?: () => void;
  /** False when Enter in a text field belongs to that field (a panel of settings), not to the dialog. */
  enterFromFields?: boolean;
  wide?: boolean;
  testId?: string;
}

export function Modal({ title, children, actions, onConfirm, onCancel, enterFromFields, wide, testId }: ModalProps) {
  // The newest handlers, so the listener registered once always calls the current ones.
  const handlers = useRef({ onConfirm, onCancel, enterFromFields });
  handlers.current = { onConfirm, onCancel, enterFromFields };

  // Keys go to the dialog, not to what had the focus behind it: a button that opened it would take Enter
  // as another click of its own. A field of the dialog that took the focus itself keeps it.
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (box.current && !box.current.contains(document.activeElement)) box.current.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, []);

  useEffect(() => {
    const id = openDialogs.push();
    const onKey = (event: KeyboardEvent) => {
      if (!openDialogs.isTop(id)) return;
      const { onConfirm: confirm, onCancel: cancel } = handlers.current;
      const target = event.target as HTMLElement | null;
      const action = dialogKeyAction(
        { key: event.key, isComposing: event.isComposing || event.keyCode === 229, targetTag: target?.tagName ?? "" },
        { confirm: !!confirm, cancel: !!cancel, enterFromFields: handlers.current.enterFromFields },
      );
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      if (action === "confirm") confirm?.();
      else cancel?.();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      openDialogs.remove(id);
    };
  }, []);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" data-no-drag="true">
      <div
        ref={box}
        role="dialog"
        aria-label={title}
        tabIndex={-1}
        data-testid={testId}
        className={`${wide ? "w-[46rem]" : "w-96"} max-h-[90vh] overflow-y-auto rounded-xl bg-stone-900 p-6 shadow-2xl outline-none ring-1 ring-stone-700`}
      >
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
  testId,
}: {
  children: ReactNode;
  onClick?: () => void;
  primary?: boolean;
  disabled?: boolean;
  type?: "button" | "submit";
  label?: string;
  testId?: string;
}) {
  return (
    <button
      type={type}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      data-testid={testId}
      className={`whitespace-nowrap rounded-md px-3 py-1.5 text-sm disabled:opacity-50 ${
        primary ? "bg-accent text-white hover:brightness-110" : "bg-stone-800 text-stone-200 hover:bg-stone-700"
      }`}
    >
      {children}
    </button>
  );
}
