// Keeps a video or audio element doing what was asked of it. WebKitGTK's player now and then accepts a
// play and then stands still for good, waiting with every byte it needs at hand (seen on a loaded machine
// with small files whose download had ended; a seek does not wake it, loading again does); and a seek can
// end short of where it was asked to go. The guard follows the element's own events: a play that stands
// still while the data ahead of it is there is loaded again and played on from where it stood; a seek
// that ended elsewhere, or stands still with its data at hand, is made again (then loaded again); a play
// lost to a load of the same address starting over is made again once the element can play. A wait for
// data that has not come is left alone: that is the network's time, not a lost play.

/** What the guard needs of an HTMLMediaElement. */
export interface GuardedMedia extends EventTarget {
  readonly paused: boolean;
  readonly ended: boolean;
  readonly seeking: boolean;
  readonly readyState: number;
  readonly duration: number;
  readonly currentSrc: string;
  readonly buffered: { readonly length: number; start(index: number): number; end(index: number): number };
  readonly error: unknown;
  currentTime: number;
  play(): Promise<void>;
  load(): void;
}

/** How long a play or a seek may stand still, the data at hand, before it is taken for lost. */
export const STALL_MS = 4000;
const CHECK_MS = 1000;
// A seek that lands this close (seconds) to where it was asked has landed: players land on a frame.
const SEEK_SLACK = 0.25;
const SEEK_TRIES = 2;
const HAVE_METADATA = 1;

/** Whether the element holds the data from `at` on: half a second of it, or up to the end. */
function dataAhead(media: GuardedMedia, at: number): boolean {
  for (let i = 0; i < media.buffered.length; i++) {
    if (media.buffered.start(i) > at + 0.05 || media.buffered.end(i) < at) continue;
    const end = media.buffered.end(i);
    return end >= at + 0.5 || (Number.isFinite(media.duration) && end >= media.duration - 0.05);
  }
  return false;
}

/** Starts guarding `media`; the returned function stops it (when the element goes). */
export function guardPlayback(media: GuardedMedia, warn: (message: string) => void = console.warn): () => void {
  // Asked to play and not paused since.
  let wanted = false;
  // Where the last seek asked to go, until it lands, and how often it was made again.
  let seekTarget: number | null = null;
  let seekTries = 0;
  // After a reload of our own: where to go on from.
  let resumeAt: number | null = null;
  let source = media.currentSrc;
  // Where the element stood when its wait began, since when, and what was tried since it last moved on.
  let mark = media.currentTime;
  let since = Date.now();
  let nudged = 0;

  // A new wait begins (a play, a seek's end, a load): what was tried stays until the time moves on.
  const waitAfresh = () => {
    mark = media.currentTime;
    since = Date.now();
  };
  const playAgain = () => void media.play().catch((error) => warn(`play of ${media.currentSrc} refused: ${String(error)}`));

  const handlers: Record<string, () => void> = {
    play: () => {
      wanted = true;
      waitAfresh();
    },
    pause: () => {
      // Loading again pauses the element; that is not the user's pause.
      if (resumeAt !== null) return;
      wanted = false;
      nudged = 0;
    },
    ended: () => {
      wanted = false;
    },
    seeking: () => {
      // The element's time is where the seek goes.
      if (seekTarget === null || Math.abs(media.currentTime - seekTarget) > SEEK_SLACK) seekTries = 0;
      seekTarget = media.currentTime;
      since = Date.now();
    },
    seeked: () => {
      waitAfresh();
      if (seekTarget === null) return;
      if (Math.abs(media.currentTime - seekTarget) <= SEEK_SLACK || seekTries >= SEEK_TRIES) {
        seekTarget = null;
        return;
      }
      seekTries++;
      warn(`seek of ${media.currentSrc} to ${seekTarget.toFixed(2)} s landed at ${media.currentTime.toFixed(2)} s; seeking again`);
      media.currentTime = seekTarget;
    },
    loadstart: () => {
      // Another address is another video: what was asked of the last one ends with it.
      if (media.currentSrc !== source && resumeAt === null) {
        wanted = false;
        seekTarget = null;
        nudged = 0;
      }
      source = media.currentSrc;
    },
    loadedmetadata: () => {
      const target = resumeAt ?? seekTarget;
      resumeAt = null;
      if (target !== null && Math.abs(media.currentTime - target) > SEEK_SLACK) media.currentTime = target;
      waitAfresh();
    },
    canplay: () => {
      if (wanted && media.paused) playAgain();
    },
    error: () => {
      resumeAt = null;
    },
  };

  const check = () => {
    const playing = wanted && !media.paused && !media.ended;
    if (media.error || (!playing && !media.seeking)) return waitAfresh();
    if (media.currentTime !== mark) {
      // Only time running on in a play undoes what was tried: a seek's landing does not.
      if (playing && !media.seeking && media.currentTime > mark) nudged = 0;
      return waitAfresh();
    }
    if (resumeAt !== null || Date.now() - since < STALL_MS) return;
    const at = seekTarget ?? media.currentTime;
    // Waiting for data that has not come is the network's time.
    if (media.readyState < HAVE_METADATA || !dataAhead(media, at)) return;
    since = Date.now();
    if (nudged === 0 && media.seeking) {
      nudged = 1;
      warn(`seek of ${media.currentSrc} to ${at.toFixed(2)} s stands still with its data at hand; seeking again`);
      media.currentTime = at;
    } else if (nudged < 2) {
      // A seek to where it stands does not wake a player that stopped so; loading again does.
      nudged = 2;
      warn(`${media.currentSrc} stands still at ${at.toFixed(2)} s with its data at hand; loading it again from there`);
      resumeAt = at;
      media.load();
    }
  };

  for (const [name, handler] of Object.entries(handlers)) media.addEventListener(name, handler);
  const timer = setInterval(check, CHECK_MS);
  return () => {
    clearInterval(timer);
    for (const [name, handler] of Object.entries(handlers)) media.removeEventListener(name, handler);
  };
}

/** The ref of a <video> or <audio> whose playback is guarded while it is on the page. */
export const steadyPlayback = (element: HTMLMediaElement | null) => (element ? guardPlayback(element) : undefined);
