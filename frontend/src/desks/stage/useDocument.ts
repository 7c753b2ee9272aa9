// A desk's document with undo: the page shows it, and every change is an edit of the view's history.
// Changes of one gesture (the many steps of a drag, given one `key`) merge into one step.

import { useCallback, useRef, useState, type MutableRefObject } from "react";
import { ValueEdit, type History } from "./history";

let stepCount = 0;

export interface EditedDocument<T> {
  doc: T;
  /** The document as it is now, for callbacks made before the last render. */
  ref: MutableRefObject<T>;
  /** Shows a document without a step of history (loading, or what undo puts back). */
  show(next: T): void;
  /** Changes the document as one undoable step, merged with the steps before it of the same `key`. */
  edit(label: string, change: (doc: T) => T, key?: string): void;
}

export function useDocument<T>(initial: T | (() => T), history: History | null): EditedDocument<T> {
  const [doc, setDoc] = useState<T>(initial);
  const ref = useRef(doc);
  ref.current = doc;
  // Read when an edit is made: handlers a page registered before its view was ready still record steps.
  const historyRef = useRef(history);
  historyRef.current = history;
  const show = useCallback((next: T) => {
    ref.current = next;
    setDoc(next);
  }, []);
  const edit = useCallback(
    (label: string, change: (doc: T) => T, key?: string) => {
      const before = ref.current;
      const after = change(before);
      if (after === before) return;
      const steps = historyRef.current;
      if (!steps) return show(after);
      steps.execute(new ValueEdit(key ?? `step-${++stepCount}`, show, before, after, label));
      if (!key) steps.seal();
    },
    [show],
  );
  return { doc, ref, show, edit };
}
