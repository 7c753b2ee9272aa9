// The model lists shown across the application are read again when something that decides them changes
// (a provider key applied or cleared): every list asks for its models anew.

const listeners = new Set<() => void>();

export function modelListsChanged(): void {
  for (const listener of [...listeners]) listener();
}

/** Calls `listener` whenever the model lists should be read again; returns the way to stop. */
export function onModelListsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
