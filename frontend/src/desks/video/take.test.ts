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

function fakeEncoder(failAt = -1) {
  const added: number[] = [];
  let cancelled = false;
  const encoder: FrameEncoder = {
    add: async (_, index) => {
      if (index === failAt) throw new Error("编码器出错");
      added.push(index);
    },
    finish: async () => new Blob([new Uint8Array(added.length)], { type: "video/mp4" }),
    cancel: async () => void (cancelled = true),
  };
  return { encoder, added, cancelled: () => cancelled };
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
  it("on a fast machine waits for real time: no frame is drawn before its moment", async () => {
    const clock = { now: 1000 };
    const { view, log } = fakeView(clock, 2);
    const { encoder } = fakeEncoder();
    const take = startLiveTake(view, {}, depsWith(clock, encoder));
    await vi.waitFor(() => expect(log.drawn.length).toBeGreaterThanOrEqual(45));
    const video = await take.stop();
    log.drawn.forEach((frame, i) => expect(frame.at).toBeGreaterThanOrEqual(1000 + (i * 1000) / 30));
    expect(video.frames).toBe(log.drawn.length);
    expect(video.seconds).toBeCloseTo(video.frames / 30, 12);
    expect(log.releases).toBe(1);
  });

  it("on a slow machine every frame is still drawn and encoded, one fixed step apart", async () => {
    const clock = { now: 0 };
    const { view, log } = fakeView(clock, 250);
    const waits: number[] = [];
    const { encoder, added } = fakeEncoder();
    const take = startLiveTake(view, {}, depsWith(clock, encoder, waits));
    await vi.waitFor(() => expect(added.length).toBeGreaterThanOrEqual(10));
    const video = await take.stop();
    expect(waits.every((ms) => ms === 0)).toBe(true);
    expect(added).toEqual(Array.from({ length: video.frames }, (_, i) => i));
    for (const dt of log.steps) expect(dt).toBeCloseTo(1 / 30, 12);
  });

  it("that fails on its own says so when it is stopped", async () => {
    const clock = { now: 0 };
    const { view, log } = fakeView(clock, 50);
    const take = startLiveTake(view, {}, depsWith(clock, fakeEncoder(2).encoder));
    await expect(take.finished).rejects.toThrow("编码器出错");
    await expect(take.stop()).rejects.toThrow("编码器出错");
    expect(log.releases).toBe(1);
  });
});
