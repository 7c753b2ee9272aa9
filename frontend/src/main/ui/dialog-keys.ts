// Keys in dialogs: Enter confirms and Escape closes the topmost open dialog, as users expect. Enter is
// left alone while an input method is composing (Chinese input confirms its text with Enter), in a
// multi-line text field, and on a focused button or link, whose own Enter already clicks it.

export type DialogKeyAction = "confirm" | "cancel" | null;

export interface KeyFacts {
  key: string;
  isComposing: boolean;
  /** The focused element's tag name, upper case as the DOM reports it. */
  targetTag: string;
}

export function dialogKeyAction(
  facts: KeyFacts,
  can: { confirm: boolean; cancel: boolean; enterFromFields?: boolean },
): DialogKeyAction {
  if (facts.isComposing) return null;
  if (facts.key === "Escape") return can.cancel ? "cancel" : null;
  if (facts.key !== "Enter" || !can.confirm) return null;
  const ownEnter = ["TEXTAREA", "BUTTON", "A", "SELECT"];
  // A dialog whose fields each apply on their own (settings) keeps Enter in a field for that field.
  if (can.enterFromFields === false) ownEnter.push("INPUT");
  return ownEnter.includes(facts.targetTag) ? null : "confirm";
}

/** The open dialogs, newest last: only the topmost one answers keys. */
export class DialogStack {
  private readonly open: symbol[] = [];

  push(): symbol {
    const id = Symbol("dialog");
    this.open.push(id);
    return id;
  }

  remove(id: symbol): void {
    const at = this.open.indexOf(id);
    if (at >= 0) this.open.splice(at, 1);
  }

  isTop(id: symbol): boolean {
    return this.open[this.open.length - 1] === id;
  }
}
