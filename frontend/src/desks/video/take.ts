// A desk's video, drawn frame by frame at the video's own size through the shot's camera and encoded.
//
// A take of a known length (an export, a recorded run) holds the view's clock and steps the scene by exactly
// 1 / fps for each frame, as fast as the machine draws: a scene of N seconds gives N seconds of video with
// every frame drawn, however fast or slowly the machine draws, and the video's size never depends on the
// window's.
//
// A live take (the user records while flying the camera) lasts as long as the time recorded. The scene
// keeps real time: each picture is drawn as the scene stands at the moment it is drawn, stamped with that
// moment on the video's frame grid, and fills the frames until the next one. A machine slower than the
// frame rate repeats pictures, never gives a video that plays the flight too fast; the take draws the
// next picture only once the encoder has taken the last, so pictures are coalesced rather than queued,
// and leaves the page at least half of its time.

import type { PerspectiveCamera } from "three";
import type { ImageOptions } from "../stage/viewport";
import type { FrameEncoder, FrameSize, OpenEncoder } from "./encoder";
import { VIDEO_TYPE } from "./video-type";

export const TAKE_FPS = 30;
/** Every desk's videos have the size of its stills unless it says otherwise. */
export const TAKE_SIZE: FrameSize = { width: 1280, height: 720 };

export interface Video {
  blob: Blob;
  type: typeof VIDEO_TYPE;
  frames: number;
  fps: number;
  seconds: number;
  width: number;
  height: number;
}

/** What a take needs of a desk's view (the stage's Viewport). */
export interface TakeView {
  readonly activeCamera: PerspectiveCamera;
  holdClock(owner: object): () => void;
  advance(dt: number): void;
  renderToCanvas(options: ImageOptions, into?: HTMLCanvasElement): HTMLCanvasElement;
}

export interface TakeOptions {
  fps?: number;
  size?: FrameSize;
  /** The camera each frame is drawn through; the one the view looks through by default. */
  camera?: () => PerspectiveCamera;
  /** Draws over each frame before it is encoded (captions, drawings), given the frame's scene time. */
  overlay?: (picture: HTMLCanvasElement, seconds: number) => void;
  /** Told after each picture is encoded, with how many there are and how far into the video they reach. */
  onFrame?: (frames: number, seconds: number) => void;
  /**
   * Ends a take of known length early, as a stop by hand does: the video holds the frames drawn until
   * then (at least the first), and the scene stands at the last of them.
   */
  stop?: AbortSignal;
}

/** Seams for the tests: the encoder and the clock a live take keeps pace with. */
export interface TakeDeps {
  openEncoder: OpenEncoder;
  now(): number;
  wait(ms: number): Promise<void>;
}

// The encoder and its MP4 muxer are loaded on a page's first take, not with the page.
const openMp4Encoder: OpenEncoder = async (size, fps) => (await import("./encoder")).openMp4Encoder(size, fps);

const realDeps: TakeDeps = {
  openEncoder: openMp4Encoder,
  now: () => performance.now(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

/** Draws the picture of each frame: through the shot's camera at the video's size, with the overlay. */
function framePainter(view: TakeView, options: TakeOptions, size: FrameSize, fps: number) {
  return (picture: HTMLCanvasElement, frame: number) => {
    const drawn = view.renderToCanvas({ ...size, camera: options.camera?.() ?? view.activeCamera }, picture);
    options.overlay?.(drawn, frame / fps);
    return drawn;
  };
}

/**
 * Records `seconds` of the scene from where it stands: the page's frame hooks (its playback) move it one
 * fixed step per frame. Resolves with the MP4 once every frame is encoded; the clock goes back to the
 * view as soon as the last frame is drawn, before the file is finished.
 */
export async function recordScene(view: TakeView, seconds: number, options: TakeOptions = {}, deps: TakeDeps = realDeps): Promise<Video> {
  const fps = options.fps ?? TAKE_FPS;
  const size = options.size ?? TAKE_SIZE;
  const total = Math.max(1, Math.round(seconds * fps));
  // The clock is the take's from the first moment: the scene stands where the caller left it.
  let release: (() => void) | null = view.holdClock({});
  const handBack = () => {
    release?.();
    release = null;
  };
  const paint = framePainter(view, options, size, fps);
  const picture = document.createElement("canvas");
  let encoder: FrameEncoder | null = null;
  let frames = 0;
  try {
    encoder = await deps.openEncoder(size, fps);
    for (; frames < total; frames++) {
      if (frames > 0) {
        // Let the page breathe between frames (input, the view on screen).
        await deps.wait(0);
        if (options.stop?.aborted) break;
        view.advance(1 / fps);
      }
      await encoder.add(paint(picture, frames), frames, 1);
      options.onFrame?.(frames + 1, (frames + 1) / fps);
    }
    handBack();
    const blob = await encoder.finish();
    return { blob, type: VIDEO_TYPE, frames, fps, seconds: frames / fps, ...size };
  } catch (error) {
    await encoder?.cancel().catch(() => undefined);
    throw error;
  } finally {
    handBack();
  }
}

export interface LiveTake {
  /** Ends the take now: the video lasts until this moment. The same outcome as `finished`. */
  stop(): Promise<Video>;
  /** Settles when the take ends: stopped, or failed on its own (the encoder gave up). */
  readonly finished: Promise<Video>;
  /** The seconds recorded so far (until the stop, once stopped). */
  seconds(): number;
}

/** A frame drawn and not yet encoded: how long it lasts is known once the next one is drawn. */
interface HeldFrame {
  picture: HTMLCanvasElement;
  /** Where it starts on the video's frame grid. */
  frame: number;
}

/** Records from now until `stop`, the scene moving in real time; see the top of this file. */
export function startLiveTake(view: TakeView, options: TakeOptions = {}, deps: TakeDeps = realDeps): LiveTake {
  const fps = options.fps ?? TAKE_FPS;
  const size = options.size ?? TAKE_SIZE;
  const began = deps.now();
  let stoppedAt: number | null = null;
  const seconds = () => Math.max(0, ((stoppedAt ?? deps.now()) - began) / 1000);

  const run = async (): Promise<Video> => {
    const owner = {};
    const release = view.holdClock(owner);
    const paint = framePainter(view, options, size, fps);
    const pictures = [document.createElement("canvas"), document.createElement("canvas")];
    let sceneFrame = 0;
    // The scene steps to the frame's moment, so that each frame shows exactly the time it is stamped with.
    const draw = (frame: number, picture: HTMLCanvasElement): HeldFrame => {
      if (frame > sceneFrame) view.advance((frame - sceneFrame) / fps);
      sceneFrame = frame;
      return { picture: paint(picture, frame), frame };
    };
    let encoder: FrameEncoder | null = null;
    let frames = 0;
    try {
      // The first frame is the moment the take starts (the scene holds still from then), drawn before the
      // encoder is ready, once whatever started the take (a click) has been answered.
      await deps.wait(0);
      let held = draw(0, pictures[0]);
      encoder = await deps.openEncoder(size, fps);
      while (stoppedAt === null) {
        const due = Math.floor(seconds() * fps);
        if (due <= held.frame) {
          // Ahead of real time: the next frame is drawn at its moment.
          await deps.wait(Math.max(1, began + ((held.frame + 1) * 1000) / fps - deps.now()));
          continue;
        }
        const drawing = deps.now();
        const next = draw(due, pictures[(frames + 1) % 2]);
        const drawMs = deps.now() - drawing;
        await encoder.add(held.picture, held.frame, next.frame - held.frame);
        frames += 1;
        options.onFrame?.(frames, next.frame / fps);
        held = next;
        // The page gets as long as the drawing took before the next one (input, the view on screen): a
        // machine that draws slowly records fewer pictures and still answers the user.
        await deps.wait(drawMs);
      }
      // The last frame drawn lasts until the stop.
      const end = Math.max(held.frame + 1, Math.round(seconds() * fps));
      await encoder.add(held.picture, held.frame, end - held.frame);
      frames += 1;
      options.onFrame?.(frames, end / fps);
      const blob = await encoder.finish();
      return { blob, type: VIDEO_TYPE, frames: end, fps, seconds: end / fps, ...size };
    } catch (error) {
      await encoder?.cancel().catch(() => undefined);
      throw error;
    } finally {
      release();
    }
  };

  const finished = run();
  // The outcome is read by whoever stops the take; a failure before that is not lost meanwhile.
  finished.catch(() => undefined);
  return {
    finished,
    seconds,
    stop: () => {
      stoppedAt ??= deps.now();
      return finished;
    },
  };
}
