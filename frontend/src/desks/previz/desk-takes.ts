// The previsualisation desk's takes through its camera: a live one, started and stopped by hand or by the
// phone, and a recorded run of the keys or the path, drawn frame by frame. One take at a time; a stop ends
// either kind at once, and what was recorded until then is saved as any ended take. DOM-free: the view,
// the playback and the saving are handed in.

import type { PerspectiveCamera } from "three";
import type { DeskRecorder, TakeChange } from "./phone-loop";
import { recordScene, startLiveTake, type LiveTake, type TakeDeps, type TakeView, type Video } from "../video/take";

export interface TakePage {
  view(): TakeView | null;
  /** The camera the takes look through. */
  camera(view: TakeView): PerspectiveCamera;
  /** Turns the view to the desk camera, which the take records. */
  lookThrough(): void;
  /** Whether a take is in hand, and the seconds a recorded run has recorded so far. */
  recording(on: boolean): void;
  recorded(seconds: number): void;
  /** Names, saves and announces an ended take. */
  save(take: Promise<Video>): Promise<unknown>;
}

/** A run of the keys or the path as it plays on the desk. */
export interface RunPlayback {
  /** Plays from the start; settles at the run's end or when stopped. */
  play(): Promise<void>;
  stop(): void;
}

interface RecordedRun {
  ends: AbortController;
  playback: RunPlayback;
  /** Settles once the run has drawn and finished its file, with how it ended. */
  made: Promise<TakeChange>;
}

export class DeskTakes implements DeskRecorder {
  private inHand: LiveTake | RecordedRun | null = null;
  // A run stopped a moment ago may still be drawing its last frame, with the view's clock in hand.
  private ending: Promise<unknown> = Promise.resolve();
  private readonly watchers = new Set<(change: TakeChange) => void>();

  constructor(
    private readonly page: TakePage,
    private readonly deps?: TakeDeps,
  ) {}

  isRecording(): boolean {
    return this.inHand !== null;
  }

  watch(listener: (change: TakeChange) => void): () => void {
    this.watchers.add(listener);
    return () => this.watchers.delete(listener);
  }

  /** The seconds a live take has recorded so far; null while none runs. */
  liveSeconds(): number | null {
    return this.inHand && "seconds" in this.inHand ? this.inHand.seconds() : null;
  }

  /** Begins a live take; false when the desk has no view to record. */
  async start(): Promise<boolean> {
    await this.ending;
    if (this.inHand) return true;
    const view = this.page.view();
    if (!view) return false;
    this.page.lookThrough();
    const live = startLiveTake(view, { camera: () => this.page.camera(view) }, this.deps);
    this.inHand = live;
    this.page.recorded(0);
    this.tell({ recording: true });
    // A take that fails on its own ends the recording, and its saving says why.
    live.finished.catch((failure: unknown) => this.inHand === live && this.end({ recording: false, failure }));
    return true;
  }

  /** Ends the take in hand now; its saving goes on afterwards. */
  async stop(): Promise<void> {
    this.end({ recording: false });
  }

  private end(ended: TakeChange): void {
    const take = this.inHand;
    if (!take) return;
    this.inHand = null;
    this.tell(ended);
    if ("ends" in take) {
      take.ends.abort();
      take.playback.stop();
      this.ending = take.made;
    } else {
      void this.page.save(take.stop());
    }
  }

  /** Records a run of `seconds` as it plays, frame by frame; resolves once it is saved (or failed to be). */
  async recordRun(seconds: number, playback: RunPlayback): Promise<void> {
    await this.ending;
    const view = this.page.view();
    if (!view || this.inHand || seconds <= 0) return;
    const ends = new AbortController();
    this.page.lookThrough();
    const played = playback.play();
    const video = recordScene(view, seconds, { camera: () => this.page.camera(view), stop: ends.signal, onFrame: (_, recorded) => this.page.recorded(recorded) }, this.deps);
    const made = video.then<TakeChange, TakeChange>(
      () => ({ recording: false }),
      (failure: unknown) => ({ recording: false, failure }),
    );
    const run: RecordedRun = { ends, playback, made };
    this.inHand = run;
    this.page.recorded(0);
    this.tell({ recording: true });
    try {
      await this.page.save(video);
      playback.stop();
      await played;
    } finally {
      // Over, or failed: the saving has waited for the video, so how it ended is known.
      const ended = await made;
      if (this.inHand === run) {
        this.inHand = null;
        this.tell(ended);
      }
    }
  }

  private tell(change: TakeChange): void {
    this.page.recording(change.recording);
    for (const watcher of [...this.watchers]) watcher(change);
  }
}
