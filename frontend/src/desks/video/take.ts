// A desk's video, rendered at fixed time steps: the take holds the view's clock, and for each frame it
// steps the scene by exactly 1 / fps, draws the frame at the video's own size through the shot's camera,
// and encodes it. A scene of N seconds gives N seconds of video with every frame drawn, however fast or
// slowly the machine draws, and the video's size never depends on the window's.
//
// A take of a known length (an export, a recorded run) goes as fast as the machine draws. A live take
// (the user records while flying the camera) goes until it is stopped and never runs ahead of real time;
// on a machine slower than the frame rate the scene slows while it records, and the video does not.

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
  /** Told after each encoded frame, with how many there are. */
  onFrame?: (frames: number) => void;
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

interface Plan {
  /** How many frames a take of known length has. */
  frames?: number;
  /** Live: never ahead of real time, until stopped. */
  live: boolean;
  stopped(): boolean;
}

async function runTake(view: TakeView, options: TakeOptions, plan: Plan, deps: TakeDeps): Promise<Video> {
  const fps = options.fps ?? TAKE_FPS;
  const size = options.size ?? TAKE_SIZE;
  const step = 1 / fps;
  // The clock is the take's from the first moment: the scene stands where the caller left it.
  const release = view.holdClock(plan);
  let encoder: FrameEncoder | null = null;
  const picture = document.createElement("canvas");
  let frames = 0;
  try {
    encoder = await deps.openEncoder(size, fps);
    const began = deps.now();
    for (;;) {
      if (frames > 0) {
        if (plan.frames !== undefined && frames >= plan.frames) break;
        // Let the page breathe between frames (input, the view on screen); a live take waits for real time.
        await deps.wait(plan.live ? Math.max(0, began + frames * step * 1000 - deps.now()) : 0);
        if (plan.stopped()) break;
        view.advance(step);
      }
      const drawn = view.renderToCanvas({ ...size, camera: options.camera?.() ?? view.activeCamera }, picture);
      options.overlay?.(drawn, frames * step);
      await encoder.add(drawn, frames);
      frames += 1;
      options.onFrame?.(frames);
    }
    const blob = await encoder.finish();
    return { blob, type: VIDEO_TYPE, frames, fps, seconds: frames / fps, ...size };
  } catch (error) {
    await encoder?.cancel().catch(() => undefined);
    throw error;
  } finally {
    release();
  }
}

/**
 * Records `seconds` of the scene from where it stands: the page's frame hooks (its playback) move it one
 * fixed step per frame. Resolves with the MP4 once every frame is encoded.
 */
export function recordScene(view: TakeView, seconds: number, options: TakeOptions = {}, deps: TakeDeps = realDeps): Promise<Video> {
  const frames = Math.max(1, Math.round(seconds * (options.fps ?? TAKE_FPS)));
  return runTake(view, options, { frames, live: false, stopped: () => false }, deps);
}

export interface LiveTake {
  /** Ends the take after the frame in hand; the same outcome as `finished`. */
  stop(): Promise<Video>;
  /** Settles when the take ends: stopped, or failed on its own (the encoder gave up). */
  readonly finished: Promise<Video>;
}

export function startLiveTake(view: TakeView, options: TakeOptions = {}, deps: TakeDeps = realDeps): LiveTake {
  let stopping = false;
  const finished = runTake(view, options, { live: true, stopped: () => stopping }, deps);
  // The outcome is read by whoever stops the take; a failure before that is not lost meanwhile.
  finished.catch(() => undefined);
  return {
    finished,
    stop: () => {
      stopping = true;
      return finished;
    },
  };
}
