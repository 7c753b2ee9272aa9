import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PerspectiveCamera } from "three";
import type { FrameEncoder } from "./encoder";
import { recordScene, startLiveTake, type TakeDeps, type TakeView } from "./take";

/** A view whose scene time is what the take stepped it to, drawing each frame in `drawMs` of the fake clock. */
function fakeView(clock: { now: number }, drawMs: number) {
  const camera = { name: "view" } as unknown as PerspectiveCamera;
  const log = { held: false, releases: 0, sceneTime: 0, steps: [] as number[], drawn: [] as { size: string; camera: string; at: number; sceneTime: number }[] };
  const view: TakeView = {
    activeCamera: camera,
    holdClock: () => {
      log.held = true;
      return () => {
        log.held = false;
        log.releases += 1;
      };
    },
    advance: (dt) => {
      expect(log.held).toBe(true);
      log.steps.push(dt);
      log.sceneTime += dt;
    },
    renderToCanvas: (options, into) => {
      clock.now += drawMs;
      log.drawn.push({ size: `${options.width}x${options.height}`, camera: options.camera?.name ?? "", at: clock.now, sceneTime: log.sceneTime });
      return into!;
    },
  };
  return { view, log };
}

/** An encoder that takes `addMs` of the fake clock for each frame and fails at the frame placed at `failAt`. */
function fakeEncoder(failAt = -1, clock = { now: 0 }, addMs = 0) {
  const added: number[] = [];
  const lengths: number[] = [];
  let cancelled = false;
  let busy = 0;
  let mostBusy = 0;
  const encoder: FrameEncoder = {
    add: async (_, index, frames = 1) => {
      if (index === failAt) throw new Error("编码器出错");
      mostBusy = Math.max(mostBusy, ++busy);
      clock.now += addMs;
      await new Promise((resolve) => setImmediate(resolve));
      busy -= 1;
      added.push(index);
      lengths.push(frames);
    },
    finish: async () => new Blob([new Uint8Array(added.length)], { type: "video/mp4" }),
    cancel: async () => void (cancelled = true),
  };
  return { encoder, added, lengths, cancelled: () => cancelled, mostBusy: () => mostBusy };
}

function depsWith(clock: { now: number }, encoder: FrameEncoder, waits: number[] = []): TakeDeps {
  return {
    openEncoder: async () => encoder,
    now: () => clock.now,
    // A turn of the event loop, as the page's own wait gives: the test's checks get their turn.
    wait: async (ms) => {
      waits.push(ms);
      clock.now += ms;
      await new Promise((resolve) => setImmediate(resolve));
    },
  };
}

beforeEach(() => vi.stubGlobal("document", { createElement: () => ({}) }));
afterEach(() => vi.unstubAllGlobals());

describe("a take of known length", () => {
  it("steps the scene by one frame's time per frame and draws every frame at the video's size, however slow the drawing", async () => {
    const clock = { now: 0 };
    const { view, log } = fakeView(clock, 400);
    const { encoder, added } = fakeEncoder();
    const shot = { name: "shot" } as unknown as PerspectiveCamera;
    const overlaid: number[] = [];
    const video = await recordScene(view, 1, { camera: () => shot, overlay: (_, seconds) => overlaid.push(seconds) }, depsWith(clock, encoder));

    expect(video).toMatchObject({ type: "video/mp4", frames: 30, fps: 30, seconds: 1, width: 1280, height: 720 });
    expect(added).toEqual(Array.from({ length: 30 }, (_, i) => i));
    expect(log.steps).toHaveLength(29);
    for (const dt of log.steps) expect(dt).toBeCloseTo(1 / 30, 12);
    expect(log.drawn.every((d) => d.size === "1280x720" && d.camera === "shot")).toBe(true);
    expect(log.drawn[29].sceneTime).toBeCloseTo(29 / 30, 12);
    expect(overlaid[29]).toBeCloseTo(29 / 30, 12);
    // Twelve seconds of drawing for one second of scene: the video is still one second long.
    expect(clock.now).toBe(12_000);
    expect([log.held, log.releases]).toEqual([false, 1]);
  });

  it("a size and frame rate of the desk's own", async () => {
    const { view, log } = fakeView({ now: 0 }, 0);
    const video = await recordScene(view, 0.5, { fps: 24, size: { width: 1920, height: 1080 } }, depsWith({ now: 0 }, fakeEncoder().encoder));
    expect(video).toMatchObject({ frames: 12, seconds: 0.5, width: 1920, height: 1080 });
    expect(log.drawn[0].size).toBe("1920x1080");
  });

  it("stopped partway holds the frames drawn until the stop, and hands the clock back before the file is finished", async () => {
    const clock = { now: 0 };
    const { view, log } = fakeView(clock, 10);
    const fake = fakeEncoder();
    let heldAtFinish: boolean | null = null;
    const encoder = { ...fake.encoder, finish: () => ((heldAtFinish = log.held), fake.encoder.finish()) };
    const stop = new AbortController();
    const video = await recordScene(view, 3, { stop: stop.signal, onFrame: (frames) => frames === 10 && stop.abort() }, depsWith(clock, encoder));
    expect(video).toMatchObject({ frames: 10, seconds: 10 / 30, width: 1280, height: 720 });
    expect(fake.added).toEqual(Array.from({ length: 10 }, (_, i) => i));
    // The scene stands at the last frame drawn.
    expect(log.sceneTime).toBeCloseTo(9 / 30, 12);
    expect([heldAtFinish, log.releases]).toEqual([false, 1]);

    // Stopped before it began, it is the first frame alone.
    const early = new AbortController();
    early.abort();
    expect(await recordScene(view, 3, { stop: early.signal }, depsWith(clock, fakeEncoder().encoder))).toMatchObject({ frames: 1, seconds: 1 / 30 });
  });

  it("fails with the encoder's error, gives the encoder up and hands the clock back", async () => {
    const clock = { now: 0 };
    const { view, log } = fakeView(clock, 10);
    const failing = fakeEncoder(3);
    await expect(recordScene(view, 2, {}, depsWith(clock, failing.encoder))).rejects.toThrow("编码器出错");
    expect(failing.cancelled()).toBe(true);
    expect([log.held, log.releases]).toEqual([false, 1]);
  });
});

describe("a live take", () => {
  /** Each frame shows the scene at the moment it is stamped with, and the frames tile the video. */
  function expectStamped(video: { frames: number; seconds: number }, log: ReturnType<typeof fakeView>["log"], added: number[], lengths: number[]) {
    expect(added).toHaveLength(log.drawn.length);
    expect(video.frames).toBe(Math.round(video.seconds * 30));
    // Within a microsecond: the stamps add up frame lengths, so a clock run far by a slow machine carries
    // rounding well below a frame but above a nanosecond.
    added.forEach((frame, i) => {
      expect(log.drawn[i].sceneTime).toBeCloseTo(frame / 30, 6);
      if (i > 0) expect(frame).toBe(added[i - 1] + lengths[i - 1]);
    });
    expect(added[0]).toBe(0);
    expect(added.at(-1)! + lengths.at(-1)!).toBe(Math.round(video.seconds * 30));
  }

  it.each([
    ["a fast machine", 2, 0],
    ["a machine drawing four frames a second", 250, 0],
    ["a machine drawing a frame in 1.3 s", 1300, 0],
    ["a slow encoder", 5, 400],
  ])("lasts as long as the time recorded on %s, each frame stamped with the time it shows", async (_, drawMs, addMs) => {
    const clock = { now: 1000 };
    const { view, log } = fakeView(clock, drawMs);
    const { encoder, added, lengths, mostBusy } = fakeEncoder(-1, clock, addMs);
    const take = startLiveTake(view, {}, depsWith(clock, encoder));
    await vi.waitFor(() => expect(clock.now).toBeGreaterThan(1000 + 5000));
    const recorded = (clock.now - 1000) / 1000;
    expect(take.seconds()).toBeCloseTo(recorded, 9);
    const video = await take.stop();

    expect(Math.abs(video.seconds - recorded)).toBeLessThanOrEqual(1 / 30);
    expect(take.seconds()).toBeCloseTo(recorded, 9);
    expectStamped(video, log, added, lengths);
    // Never ahead of real time, never two frames in the encoder at once, and the page given as long as a
    // drawing took before the next one.
    log.drawn.forEach((frame) => expect(frame.at - drawMs).toBeGreaterThanOrEqual(1000 + frame.sceneTime * 1000 - 1e-6));
    log.drawn.slice(2).forEach((frame, i) => expect(frame.at - log.drawn[i + 1].at).toBeGreaterThanOrEqual(2 * drawMs));
    expect(mostBusy()).toBe(1);
    expect(log.releases).toBe(1);
    // The view stands where the take ended: at its last frame, stepped no further.
    expect(log.sceneTime).toBeCloseTo(log.drawn.at(-1)!.sceneTime, 9);
    // A fast machine draws every frame; a slow one repeats pictures.
    if (drawMs <= 2 && addMs === 0) expect(added.length).toBeGreaterThanOrEqual(Math.floor(recorded * 30));
    else expect(added.length).toBeLessThan(recorded * 30);
  });

  it("stopped before the encoder is ready is one picture filling the time recorded", async () => {
    const clock = { now: 0 };
    const { view } = fakeView(clock, 0);
    const { encoder, added, lengths } = fakeEncoder();
    let open!: () => void;
    const take = startLiveTake(view, {}, {
      ...depsWith(clock, encoder),
      openEncoder: () => new Promise((resolve) => (open = () => resolve(encoder))),
    });
    clock.now = 400;
    const stopped = take.stop();
    await vi.waitFor(() => expect(open).toBeDefined());
    open();
    expect(await stopped).toMatchObject({ frames: 12, seconds: 0.4 });
    expect([added, lengths]).toEqual([[0], [12]]);
  });

  it("that fails on its own says so when it is stopped", async () => {
    const clock = { now: 0 };
    const { view, log } = fakeView(clock, 50);
    const take = startLiveTake(view, {}, depsWith(clock, fakeEncoder(0).encoder));
    await expect(take.finished).rejects.toThrow("编码器出错");
    await expect(take.stop()).rejects.toThrow("编码器出错");
    expect(log.releases).toBe(1);
  });
});
