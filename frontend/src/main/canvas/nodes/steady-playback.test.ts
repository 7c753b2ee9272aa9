import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STALL_MS, guardPlayback, type GuardedMedia } from "./steady-playback";

// A media element as the guard sees it: its state set by the test, its calls recorded, its events fired
// as a player fires them.
class FakeMedia extends EventTarget implements GuardedMedia {
  paused = true;
  ended = false;
  seeking = false;
  readyState = 4;
  duration = 4;
  currentSrc = "http://127.0.0.1:1/s/a.mp4";
  error = null;
  ranges: [number, number][] = [[0, 4]];
  time = 0;
  seeks: number[] = [];
  loads = 0;
  plays = 0;

  get buffered() {
    return { length: this.ranges.length, start: (i: number) => this.ranges[i][0], end: (i: number) => this.ranges[i][1] };
  }
  get currentTime() {
    return this.time;
  }
  set currentTime(time: number) {
    this.seeks.push(time);
    this.time = time;
    this.seeking = true;
    this.fire("seeking");
  }
  play() {
    this.plays++;
    this.paused = false;
    this.fire("play");
    return Promise.resolve();
  }
  // Loading again goes back to the start, paused without a pause event, as the media load algorithm does.
  load() {
    this.loads++;
    this.paused = true;
    this.seeking = false;
    this.time = 0;
    this.fire("loadstart");
  }
  fire(name: string) {
    this.dispatchEvent(new Event(name));
  }
  land(at = this.time) {
    this.time = at;
    this.seeking = false;
    this.fire("seeked");
  }
}

const warnings: string[] = [];
let media: FakeMedia;
let stop: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  warnings.length = 0;
  media = new FakeMedia();
  stop = guardPlayback(media, (message) => warnings.push(message));
});

afterEach(() => {
  stop();
  vi.useRealTimers();
});

const wait = (ms: number) => vi.advanceTimersByTime(ms);

describe("a play that stands still", () => {
  it("with its data at hand is loaded again and played on from where it stood, once", async () => {
    media.time = 1.2;
    await media.play();
    wait(STALL_MS - 1000);
    expect(media.loads).toBe(0);
    wait(2000);
    expect(media.loads).toBe(1);
    // Loading again pauses the element without the user's pause: it goes back and plays on.
    media.fire("loadedmetadata");
    expect(media.seeks).toEqual([1.2]);
    media.land();
    media.fire("canplay");
    expect(media.plays).toBe(2);
    // Standing still again, it is left so: loading again did not help.
    wait(5 * STALL_MS);
    expect(media.loads).toBe(1);
    // Once the time runs on, a later stand-still is met afresh.
    media.time = 2;
    wait(1000);
    wait(STALL_MS + 1000);
    expect(media.loads).toBe(2);
    expect(warnings).toHaveLength(2);
  });

  it.each([
    ["waiting for data that has not come", () => (media.ranges = [[0, 1]])],
    ["paused by the user", () => media.fire("pause")],
    ["whose time runs on, however slowly", () => setInterval(() => (media.time += 0.05), 1000)],
  ])("is left alone when %s", async (_, situation) => {
    media.time = 1.2;
    await media.play();
    situation();
    wait(5 * STALL_MS);
    expect([media.seeks, media.loads, media.plays]).toEqual([[], 0, 1]);
  });
});

describe("a seek", () => {
  it("that lands elsewhere is made again, at most twice", () => {
    media.currentTime = 3;
    media.land(2);
    expect(media.seeks).toEqual([3, 3]);
    media.land(2);
    media.land(2);
    expect(media.seeks).toEqual([3, 3, 3]);
    expect(warnings).toHaveLength(2);
  });

  it("that stands still with its data at hand is made again, then loaded again; one waiting for its data is not", () => {
    media.currentTime = 3;
    wait(STALL_MS + 1000);
    expect([media.seeks, media.loads]).toEqual([[3, 3], 0]);
    wait(STALL_MS + 1000);
    expect(media.loads).toBe(1);
    media.fire("loadedmetadata");
    expect(media.seeks).toEqual([3, 3, 3]);
    media.land();

    media.ranges = [[0, 1]];
    media.currentTime = 2.5;
    wait(5 * STALL_MS);
    expect([media.seeks, media.loads]).toEqual([[3, 3, 3, 2.5], 1]);
  });
});

describe("a play lost to a load starting over", () => {
  it("is made again once the element can play, for the same address only", async () => {
    await media.play();
    media.load();
    media.fire("canplay");
    expect(media.plays).toBe(2);

    media.load();
    media.currentSrc = "http://127.0.0.1:1/s/b.mp4";
    media.fire("loadstart");
    media.fire("canplay");
    expect(media.plays).toBe(2);
  });
});
