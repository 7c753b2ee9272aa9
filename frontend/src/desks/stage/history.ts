// Undo and redo for the desks: every user edit (place, move, pose, delete, a keyframe) is a small object
// that can do and undo itself. Edits of one gesture (the many steps of a drag) merge into one step until
// the gesture is sealed.

import { typingIn } from "../held-keys";

export interface Edit {
  /** Shown in the undo button's tooltip. */
  readonly label?: string;
  execute(): void;
  undo(): void;
  /** Takes `next` into this edit when both belong to one step; true when it did. */
  merge?(next: Edit): boolean;
}

export class History {
  private done: Edit[] = [];
  private undone: Edit[] = [];
  private open = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly limit = 200) {}

  /** Runs `edit` and records it, merged into the previous one while the gesture is open. */
  execute(edit: Edit): void {
    edit.execute();
    this.record(edit);
  }

  /** Records an edit that has already taken effect (a gizmo moved the object itself). */
  record(edit: Edit): void {
    const last = this.done[this.done.length - 1];
    if (!(this.open && last?.merge?.(edit))) {
      this.done.push(edit);
      if (this.done.length > this.limit) this.done.shift();
    }
    this.open = true;
    this.undone = [];
    this.notify();
  }

  /** Ends the current gesture: the next edit starts a step of its own. */
  seal(): void {
    this.open = false;
  }

  undo(): boolean {
    const edit = this.done.pop();
    if (!edit) return false;
    this.open = false;
    edit.undo();
    this.undone.push(edit);
    this.notify();
    return true;
  }

  redo(): boolean {
    const edit = this.undone.pop();
    if (!edit) return false;
    this.open = false;
    edit.execute();
    this.done.push(edit);
    this.notify();
    return true;
  }

  get canUndo(): boolean {
    return this.done.length > 0;
  }

  get canRedo(): boolean {
    return this.undone.length > 0;
  }

  get undoLabel(): string | undefined {
    return this.done[this.done.length - 1]?.label;
  }

  clear(): void {
    this.done = [];
    this.undone = [];
    this.open = false;
    this.notify();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}

/**
 * An edit of one value kept outside the scene graph (a page's document): `apply` puts a value in place.
 * Edits with the same `key` merge, keeping the first `before` and the latest `after`.
 */
export class ValueEdit<T> implements Edit {
  constructor(
    readonly key: string,
    private readonly apply: (value: T) => void,
    private readonly before: T,
    private after: T,
    readonly label?: string,
  ) {}

  execute(): void {
    this.apply(this.after);
  }

  undo(): void {
    this.apply(this.before);
  }

  merge(next: Edit): boolean {
    if (!(next instanceof ValueEdit) || next.key !== this.key) return false;
    this.after = next.after as T;
    return true;
  }
}

/** Binds Ctrl/⌘+Z, Ctrl/⌘+Shift+Z and Ctrl+Y to a history; keys typed into a field are the field's. */
export function bindUndoKeys(history: History, target: Window = window): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    if (typingIn(event.target)) return;
    const key = event.key.toLowerCase();
    if (key === "z" && !event.shiftKey) history.undo();
    else if ((key === "z" && event.shiftKey) || key === "y") history.redo();
    else return;
    event.preventDefault();
  };
  target.addEventListener("keydown", onKey);
  return () => target.removeEventListener("keydown", onKey);
}
