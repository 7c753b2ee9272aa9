// A page's view of its stage's undo history: whether undo and redo are possible (re-rendering when they
// change), and the keyboard shortcuts bound while the page shows.

import { useEffect, useState } from "react";
import { bindUndoKeys, type History } from "./history";

export function useHistory(history: History | null): { canUndo: boolean; canRedo: boolean; undoLabel?: string } {
  const [state, setState] = useState({ canUndo: false, canRedo: false, undoLabel: undefined as string | undefined });
  useEffect(() => {
    if (!history) return;
    const read = () => setState({ canUndo: history.canUndo, canRedo: history.canRedo, undoLabel: history.undoLabel });
    read();
    const unsubscribe = history.subscribe(read);
    const unbind = bindUndoKeys(history);
    return () => {
      unsubscribe();
      unbind();
    };
  }, [history]);
  return state;
}
