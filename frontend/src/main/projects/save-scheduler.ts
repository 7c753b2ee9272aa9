// Writes the open projects without flooding the back end: a change is written 260 ms after the last
// change of its project, in the browser's next idle period; at most one write per project is in flight,
// and a change that arrives during a write is written after it, with the newest state. A change hands
// over how to build the record, which is built once, when it is written: typing into a large project
// does not serialise its whole history at every key.
//
// When the delay's timer runs on time, nothing else held the page: that moment is idle, and the write
// goes at once. Asking the browser instead would hold every edit's save back for a quarter of a second
// or more, since browsers keep idle periods back for a while after each key press however quiet the
// page. A timer that runs late found the page busy, and the write waits for the browser's idle callback.

import { requestIdle as defaultRequestIdle, type RequestIdle } from "./idle";

export const SAVE_DEBOUNCE_MS = 260;
// How late the delay's timer may run and still count as finding the page idle.
export const ON_TIME_MS = 25;

interface Entry<R> {
  pending?: () => R;
  timer?: ReturnType<typeof setTimeout>;
  // Bumped by every change and cancel, so an idle callback of an older change does nothing.
  generation: number;
  inFlight?: Promise<void>;
  writeAfter: boolean;
  blocked: boolean;
}

export interface SaveSchedulerOptions<R> {
  save: (projectId: string, record: R) => Promise<void>;
  requestIdle?: RequestIdle;
  onError?: (projectId: string, error: unknown) => void;
  /** A write of the project succeeded. */
  onSaved?: (projectId: string) => void;
}

export class SaveScheduler<R> {
  private readonly entries = new Map<string, Entry<R>>();
  private readonly requestIdle: RequestIdle;

  constructor(private readonly options: SaveSchedulerOptions<R>) {
    this.requestIdle = options.requestIdle ?? defaultRequestIdle;
  }

  /** A change of the project: its newest state, built by `record`, is written after the delay and an idle wait. */
  change(projectId: string, record: () => R): void {
    const entry = this.entry(projectId);
    if (entry.blocked) return;
    entry.pending = record;
    entry.generation += 1;
    if (entry.timer !== undefined) clearTimeout(entry.timer);
    const generation = entry.generation;
    const due = Date.now() + SAVE_DEBOUNCE_MS;
    entry.timer = setTimeout(() => {
      entry.timer = undefined;
      const write = () => {
        if (entry.generation === generation) this.flush(projectId, entry);
      };
      if (Date.now() - due <= ON_TIME_MS) write();
      else this.requestIdle(write);
    }, SAVE_DEBOUNCE_MS);
  }

  /**
   * Writes the state at once, without delay or idle wait (creating and closing a project). Waits for a
   * write in flight first; rejects when its own write fails.
   */
  async saveNow(projectId: string, record: R): Promise<void> {
    const entry = this.entry(projectId);
    if (entry.blocked) return;
    this.cancelTimer(entry);
    entry.pending = () => record;
    while (entry.inFlight) await entry.inFlight;
    const newest = entry.pending;
    if (newest === undefined) return; // the write that just ended took it
    entry.pending = undefined;
    const written = this.write(projectId, newest);
    entry.inFlight = this.track(projectId, entry, written);
    await written;
  }

  /** Drops the pending state and timers and refuses new changes until `forget` (deletion). */
  block(projectId: string): void {
    const entry = this.entry(projectId);
    entry.blocked = true;
    entry.pending = undefined;
    entry.writeAfter = false;
    this.cancelTimer(entry);
  }

  /** Resolves once no write of the project is in flight. */
  async settled(projectId: string): Promise<void> {
    const entry = this.entries.get(projectId);
    while (entry?.inFlight) await entry.inFlight;
  }

  isWriting(projectId: string): boolean {
    return !!this.entries.get(projectId)?.inFlight;
  }

  hasPending(projectId: string): boolean {
    return this.entries.get(projectId)?.pending !== undefined;
  }

  forget(projectId: string): void {
    const entry = this.entries.get(projectId);
    if (entry) this.cancelTimer(entry);
    this.entries.delete(projectId);
  }

  private entry(projectId: string): Entry<R> {
    let entry = this.entries.get(projectId);
    if (!entry) {
      entry = { generation: 0, writeAfter: false, blocked: false };
      this.entries.set(projectId, entry);
    }
    return entry;
  }

  private cancelTimer(entry: Entry<R>): void {
    entry.generation += 1;
    if (entry.timer !== undefined) clearTimeout(entry.timer);
    entry.timer = undefined;
  }

  private flush(projectId: string, entry: Entry<R>): void {
    if (entry.pending === undefined || entry.blocked) return;
    if (entry.inFlight) {
      entry.writeAfter = true;
      return;
    }
    const record = entry.pending;
    entry.pending = undefined;
    entry.inFlight = this.track(projectId, entry, this.write(projectId, record));
  }

  // One write of the record `build` makes; a record that cannot be built fails the write.
  private write(projectId: string, build: () => R): Promise<void> {
    try {
      return this.options.save(projectId, build());
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // The in-flight marker of one write: reports its outcome, never rejects, clears itself, and starts the
  // write that waited.
  private track(projectId: string, entry: Entry<R>, written: Promise<void>): Promise<void> {
    const tracked = written
      .then(
        () => this.options.onSaved?.(projectId),
        (error) => this.options.onError?.(projectId, error),
      )
      .finally(() => {
        if (entry.inFlight === tracked) entry.inFlight = undefined;
        if (entry.writeAfter) {
          entry.writeAfter = false;
          this.flush(projectId, entry);
        }
      });
    return tracked;
  }
}
