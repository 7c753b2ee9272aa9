import { useEffect, useState } from "react";
import { onWindowClosed, type WindowClosed } from "../api/page-api";

/**
 * Over everything, dialogs included: in browser mode the page stays in its tab after the program ended or
 * closed its window, and nothing on it can be done any more.
 */
export function EndedNotice({ testId, heading, hint }: { testId: string; heading: string; hint: string }) {
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/70" role="alert" data-testid={testId}>
      <div className="w-96 rounded-xl bg-stone-900 p-6 shadow-2xl ring-1 ring-stone-700">
        <h2 className="mb-3 text-lg font-semibold">{heading}</h2>
        <p className="text-sm text-stone-300">{hint}</p>
      </div>
    </div>
  );
}

/** Browser mode: set once the program has closed this page's window (onWindowClosed), else null. */
export function useWindowClosed(): WindowClosed | null {
  const [closed, setClosed] = useState<WindowClosed | null>(null);
  useEffect(() => onWindowClosed(setClosed), []);
  return closed;
}
