// Writes where the user has moved the canvas: 280 ms after the last move, only when the view really
// moved (more than 0.001 in x, y or zoom since the last write), rounded to two decimals, with at most one
// write per project in flight.

export const VIEWPORT_DEBOUNCE_MS = 280;
export const VIEWPORT_EPSILON = 0.001;

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export function roundViewport(viewport: Viewport): Viewport {
  const round2 = (value: number) => Math.round(value * 100) / 100;
  return { x: round2(viewport.x), y: round2(viewport.y), zoom: round2(viewport.zoom) };
}

export function viewportMoved(from: Viewport | undefined, to: Viewport): boolean {
  if (!from) return true;
  return (
    Math.abs(to.x - from.x) > VIEWPORT_EPSILON ||
    Math.abs(to.y - from.y) > VIEWPORT_EPSILON ||
    Math.abs(to.zoom - from.zoom) > VIEWPORT_EPSILON
  );
}

interface Entry {
  written?: Viewport; // the last view written (or loaded), unrounded
  pending?: Viewport;
  timer?: ReturnType<typeof setTimeout>;
  inFlight?: Promise<void>;
  blocked: boolean;
}

export interface ViewportWriterOptions {
  write: (projectId: string, viewportJson: string) => Promise<void>;
  onError?: (projectId: string, error: unknown) => void;
}

export class ViewportWriter {
  private readonly entries = new Map<string, Entry>();

  constructor(private readonly options: ViewportWriterOptions) {}

  /** The view the project was opened with: moves are measured from it. */
  setBaseline(projectId: string, viewport: Viewport): void {
    this.entry(projectId).written = viewport;
  }

  move(projectId: string, viewport: Viewport): void {
    const entry = this.entry(projectId);
    if (entry.blocked) return;
    entry.pending = viewport;
    if (entry.timer !== undefined) clearTimeout(entry.timer);
    entry.timer = setTimeout(() => {
      entry.timer = undefined;
      this.flush(projectId, entry);
    }, VIEWPORT_DEBOUNCE_MS);
  }

  block(projectId: string): void {
    const entry = this.entry(projectId);
    entry.blocked = true;
    entry.pending = undefined;
    if (entry.timer !== undefined) clearTimeout(entry.timer);
    entry.timer = undefined;
  }

  /** Writes a view still waiting for its delay at once; resolves once the project's writes have ended. */
  async writeNow(projectId: string): Promise<void> {
    const entry = this.entries.get(projectId);
    if (entry?.timer !== undefined) {
      clearTimeout(entry.timer);
      entry.timer = undefined;
      this.flush(projectId, entry);
    }
    await this.settled(projectId);
  }

  async settled(projectId: string): Promise<void> {
    const entry = this.entries.get(projectId);
    while (entry?.inFlight) await entry.inFlight;
  }

  isWriting(projectId: string): boolean {
    return !!this.entries.get(projectId)?.inFlight;
  }

  forget(projectId: string): void {
    const entry = this.entries.get(projectId);
    if (entry?.timer !== undefined) clearTimeout(entry.timer);
    this.entries.delete(projectId);
  }

  private entry(projectId: string): Entry {
    let entry = this.entries.get(projectId);
    if (!entry) {
      entry = { blocked: false };
      this.entries.set(projectId, entry);
    }
    return entry;
  }

  private flush(projectId: string, entry: Entry): void {
    // A write in flight takes the newest view when it ends.
    if (entry.inFlight || entry.blocked) return;
    const viewport = entry.pending;
    entry.pending = undefined;
    if (!viewport || !viewportMoved(entry.written, viewport)) return;
    entry.written = viewport;
    const tracked: Promise<void> = this.options
      .write(projectId, JSON.stringify(roundViewport(viewport)))
      .catch((error) => this.options.onError?.(projectId, error))
      .finally(() => {
        if (entry.inFlight === tracked) entry.inFlight = undefined;
        if (entry.pending && entry.timer === undefined) this.flush(projectId, entry);
      });
    entry.inFlight = tracked;
  }
}
