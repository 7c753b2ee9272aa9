import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PerspectiveCamera } from "three";
import type { PhonePilotCommands, PilotAddress, PilotPoll, PilotStatus, RecordingCommand } from "../../api/phone-pilot";
import type { FrameEncoder } from "../video/encoder";
import type { TakeDeps, TakeView, Video } from "../video/take";
import { DeskTakes } from "./desk-takes";
import { clampMoveScale, clampPilotPort, PhonePilotLoop, type DeskRecorder, type PilotView, type TakeChange } from "./phone-loop";
import { previewSize } from "./preview";

const ADDRESS: PilotAddress = { url: "https://10.0.0.5:1421/?token=t", urls: ["https://10.0.0.5:1421/?token=t"], qrSvg: "<svg/>", port: 1421 };

function pollReply(command: RecordingCommand | null = null, commandSeq = command?.id ?? 0): PilotPoll {
  return {
    connected: true,
    ageMs: 149,
    sessionId: "p-1",
    frame: { yaw: 0, pitch: 0, roll: 0, position: [0, 0, 0], moveScale: 7.5, clientTime: 0, trackingState: "normal", receivedAt: 0 },
    recording: { command, commandSeq, ackSeq: 0, state: "", status: "" },
    moveScale: 7.5,
  };
}

// A back end whose polls stay open until the test answers them, so overlapping polls would show.
class ScriptedPilot implements PhonePilotCommands {
  calls: string[] = [];
  polls: Array<{ resolve: (reply: PilotPoll) => void; reject: (error: Error) => void }> = [];
  openPolls = 0;
  mostOpenPolls = 0;
  viewers: () => Promise<number> = async () => 0;
  startReply: () => Promise<PilotAddress> = async () => ADDRESS;
  statusReply: () => Promise<PilotStatus> = async () => ({ running: false, url: null, urls: [], qrSvg: null, port: null });

  start = (port: number) => {
    this.calls.push(`start ${port}`);
    return this.startReply();
  };
  status = () => {
    this.calls.push("status");
    return this.statusReply();
  };
  stop = async () => this.record("stop");
  poll = () => {
    this.openPolls += 1;
    this.mostOpenPolls = Math.max(this.mostOpenPolls, this.openPolls);
    return new Promise<PilotPoll>((resolve, reject) => this.polls.push({ resolve, reject })).finally(() => (this.openPolls -= 1));
  };
  viewerCount = () => this.viewers();
  pushPreview = async (jpeg: string) => this.record(`preview ${jpeg}`);
  ackRecording = async (seq: number, recState: string, recStatus: string) => this.record(`ack ${seq} ${recState} ${recStatus}`);
  setMoveScale = async (scale: number) => this.record(`scale ${scale}`);

  private record(line: string): null {
    this.calls.push(line);
    return null;
  }

  /** Answers the oldest open poll and lets the loop run on. */
  async answer(reply: PilotPoll | Error) {
    const poll = this.polls.shift();
    if (!poll) throw new Error("no poll is open");
    if (reply instanceof Error) poll.reject(reply);
    else poll.resolve(reply);
    await vi.advanceTimersByTimeAsync(0);
  }

  take(prefix: string): string[] {
    const taken = this.calls.filter((line) => line.startsWith(prefix));
    this.calls = this.calls.filter((line) => !line.startsWith(prefix));
    return taken;
  }
}

class FakeRecorder implements DeskRecorder {
  recording = false;
  starts = 0;
  canStart = true;
  stopFailure: Error | null = null;
  private watcher: ((change: TakeChange) => void) | null = null;
  isRecording = () => this.recording;
  start = () => {
    this.starts += 1;
    this.recording = this.canStart;
    if (this.canStart) this.watcher?.({ recording: true });
    return this.canStart;
  };
  stop = async () => {
    if (this.stopFailure) throw this.stopFailure;
    this.recording = false;
    this.watcher?.({ recording: false });
  };
  watch = (listener: (change: TakeChange) => void) => {
    this.watcher = listener;
    return () => (this.watcher = null);
  };
}

let pilot: ScriptedPilot;
let recorder: FakeRecorder;
let view: PilotView;
let preview: string | null;
let loop: PhonePilotLoop;

beforeEach(() => {
  vi.useFakeTimers();
  pilot = new ScriptedPilot();
  recorder = new FakeRecorder();
  preview = "data:image/jpeg;base64,AA==";
  loop = new PhonePilotLoop(pilot, {
    recorder,
    capturePreview: () => preview,
    onFrame: () => undefined,
    onChange: (next) => (view = next),
  });
});

afterEach(() => {
  loop.dispose();
  vi.useRealTimers();
});

describe("poll loop", () => {
  it("keeps one poll in flight, asks again 16 ms after each reply, and stops with the bridge", async () => {
    await loop.start(1421);
    expect(pilot.polls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(pilot.polls).toHaveLength(1);

    await pilot.answer(pollReply());
    expect(view).toMatchObject({ connected: true, ageMs: 100, sessionId: "p-1" });
    await vi.advanceTimersByTimeAsync(15);
    expect(pilot.polls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(pilot.polls).toHaveLength(1);

    // A failed poll marks the phone disconnected; the loop goes on.
    await pilot.answer(new Error("busy"));
    expect(view.connected).toBe(false);
    await vi.advanceTimersByTimeAsync(16);
    expect(pilot.polls).toHaveLength(1);

    // Stopped with a poll open: its late reply starts nothing, and a quick restart waits for it.
    await loop.stop();
    expect(pilot.take("stop")).toEqual(["stop"]);
    await loop.start(1421);
    expect(pilot.polls).toHaveLength(1);
    await pilot.answer(pollReply({ id: 1, action: "start" }));
    expect(recorder.starts).toBe(0);
    await vi.advanceTimersByTimeAsync(16);
    expect(pilot.polls).toHaveLength(1);
    expect(pilot.mostOpenPolls).toBe(1);

    await loop.stop();
    await pilot.answer(pollReply());
    await vi.advanceTimersByTimeAsync(5000);
    expect(pilot.polls).toHaveLength(0);
  });
});

describe("recording commands", () => {
  it("runs each command once, acknowledges it, and starts over after a restarted bridge", async () => {
    await loop.start(1421);
    const step = async (command: RecordingCommand, commandSeq = command.id) => {
      await pilot.answer(pollReply(command, commandSeq));
      await vi.advanceTimersByTimeAsync(16);
      return pilot.take("ack");
    };

    expect(await step({ id: 1, action: "start" })).toEqual(["ack 1 recording 录制中"]);
    expect(await step({ id: 1, action: "start" })).toEqual([]);
    expect(await step({ id: 2, action: "start" })).toEqual(["ack 2 recording 录制中"]);
    expect(recorder.starts).toBe(1);
    expect(await step({ id: 3, action: "jump" })).toEqual(["ack 3 idle 未知动作: jump"]);
    recorder.stopFailure = new Error("disk full");
    expect(await step({ id: 4, action: "stop" })).toEqual(["ack 4 idle 执行失败: disk full"]);
    recorder.stopFailure = null;
    expect(await step({ id: 5, action: "stop" })).toEqual(["ack 5 idle 已停止"]);
    recorder.canStart = false;
    expect(await step({ id: 6, action: "start" })).toEqual(["ack 6 idle 无法开始录制"]);
    expect(view.recordingStatus).toBe("无法开始录制");

    // A lower sequence is a restarted bridge: its command 1 is new.
    recorder.canStart = true;
    expect(await step({ id: 1, action: "start" }, 1)).toEqual(["ack 1 recording 录制中"]);
    expect(await step({ id: 2, action: "stop" }, 2)).toEqual(["ack 2 idle 已停止"]);
  });
});

describe("the phone and the desk's own takes", () => {
  afterEach(() => vi.unstubAllGlobals());

  // The previz desk's takes on a view and an encoder that take 10 ms of the test's clock for each frame (the
  // encoder gives up at frame `failAt`), with the phone loop driving them.
  function previzDesk() {
    vi.stubGlobal("document", { createElement: () => ({}) });
    const desk = { sceneTime: 0, encoded: 0, failAt: Number.POSITIVE_INFINITY, saved: [] as Video[], states: [] as boolean[] };
    const deskView: TakeView = {
      activeCamera: {} as PerspectiveCamera,
      holdClock: () => () => undefined,
      advance: (dt) => void (desk.sceneTime += dt),
      renderToCanvas: (_options, into) => into!,
    };
    const encoder: FrameEncoder = {
      add: () =>
        new Promise((resolve, reject) =>
          setTimeout(() => (desk.encoded >= desk.failAt ? reject(new Error("encoder gave up")) : resolve(void (desk.encoded += 1))), 10),
        ),
      finish: async () => new Blob([new Uint8Array(desk.encoded)], { type: "video/mp4" }),
      cancel: async () => undefined,
    };
    const deps: TakeDeps = { openEncoder: async () => encoder, now: () => Date.now(), wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) };
    const takes = new DeskTakes(
      {
        view: () => deskView,
        camera: (v) => v.activeCamera,
        lookThrough: () => undefined,
        recording: (on) => desk.states.push(on),
        recorded: () => undefined,
        // As the desk's saving does, a failed take is announced, not thrown.
        save: (take) => take.then((video) => desk.saved.push(video), () => undefined),
      },
      deps,
    );
    loop.dispose();
    loop = new PhonePilotLoop(pilot, { recorder: takes, capturePreview: () => null, onFrame: () => undefined, onChange: (next) => (view = next) });
    return { takes, desk };
  }

  function runPlayback() {
    const run = { playing: false, end: () => undefined as void };
    return Object.assign(run, {
      play: () => new Promise<void>((resolve) => ((run.playing = true), (run.end = resolve))),
      stop: () => ((run.playing = false), run.end()),
    });
  }

  it("a stop during a recorded run ends it at once: the take so far is saved, and the desk's state is the phone's", async () => {
    const { takes, desk } = previzDesk();
    await loop.start(1421);

    const playback = runPlayback();
    const run = takes.recordRun(3, playback);
    await vi.advanceTimersByTimeAsync(300);
    expect(takes.isRecording()).toBe(true);
    expect(desk.encoded).toBeGreaterThan(10);

    expect(pilot.take("ack")).toEqual(["ack 0 recording 录制中"]);
    await pilot.answer(pollReply({ id: 1, action: "stop" }));
    expect(pilot.take("ack")).toEqual(["ack 1 idle 已停止"]);
    expect([takes.isRecording(), desk.states.at(-1), playback.playing, view.recordingStatus]).toEqual([false, false, false, "已停止"]);
    const atStop = desk.encoded;
    await vi.advanceTimersByTimeAsync(100);
    await run;
    // The frame in the encoder at the stop is the last; the scene stands where the take ended.
    expect(desk.encoded - atStop).toBeLessThanOrEqual(1);
    expect(desk.saved).toHaveLength(1);
    expect(desk.saved[0]).toMatchObject({ frames: desk.encoded, seconds: desk.encoded / 30 });
    expect(desk.saved[0].frames).toBeLessThan(90);
    expect(desk.sceneTime).toBeCloseTo((desk.encoded - 1) / 30, 9);

    // The phone starts again: a live take, which its stop ends and saves as well.
    await vi.advanceTimersByTimeAsync(16);
    await pilot.answer(pollReply({ id: 2, action: "start" }));
    expect(pilot.take("ack")).toEqual(["ack 2 recording 录制中"]);
    expect(takes.isRecording()).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    await pilot.answer(pollReply({ id: 3, action: "stop" }));
    expect(pilot.take("ack")).toEqual(["ack 3 idle 已停止"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(desk.saved).toHaveLength(2);
    expect(desk.saved[1].seconds).toBeGreaterThan(0.4);
  });

  // A take the desk began itself is told to the phone (as no command's acknowledgement, 0) as it begins and ends.
  it("the phone's status follows a take begun at the desk: a run over, a stop at the desk, a failed take", async () => {
    const { takes, desk } = previzDesk();
    await loop.start(1421);

    // A run of 1 s begun at the desk; the phone's start finds it recording and starts nothing new.
    const run = takes.recordRun(1, runPlayback());
    await vi.advanceTimersByTimeAsync(50);
    await pilot.answer(pollReply({ id: 1, action: "start" }));
    expect(pilot.take("ack")).toEqual(["ack 0 recording 录制中", "ack 1 recording 录制中"]);
    await vi.advanceTimersByTimeAsync(1000);
    await run;
    expect(desk.saved).toHaveLength(1);
    expect(pilot.take("ack")).toEqual(["ack 0 idle 已停止"]);
    expect(view.recordingStatus).toBe("已停止");

    // A live take begun and stopped at the desk.
    await takes.start();
    await vi.advanceTimersByTimeAsync(200);
    await takes.stop();
    expect(pilot.take("ack")).toEqual(["ack 0 recording 录制中", "ack 0 idle 已停止"]);

    // Takes whose encoder gives up: a run, and a live take.
    desk.failAt = desk.encoded + 3;
    const failed = takes.recordRun(1, runPlayback());
    await vi.advanceTimersByTimeAsync(1000);
    await failed;
    desk.failAt = desk.encoded + 3;
    await takes.start();
    await vi.advanceTimersByTimeAsync(1000);
    const gaveUp = ["ack 0 recording 录制中", "ack 0 idle 录制失败: encoder gave up"];
    expect(pilot.take("ack")).toEqual([...gaveUp, ...gaveUp]);
    expect([takes.isRecording(), desk.states.at(-1), view.recordingStatus]).toEqual([false, false, "录制失败: encoder gave up"]);

    // With the bridge stopped the phone is told nothing.
    await loop.stop();
    await takes.start();
    await takes.stop();
    expect(pilot.take("ack")).toEqual([]);
  });
});

describe("viewers and previews", () => {
  it("counts a failed viewer count as none and sends previews at 15 per second only while someone watches", async () => {
    pilot.viewers = async () => {
      throw new Error("gone");
    };
    await loop.start(1421);
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.viewers).toBe(0);
    expect(pilot.take("preview")).toEqual([]);

    pilot.viewers = async () => 2;
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.viewers).toBe(2);
    pilot.take("preview");
    await vi.advanceTimersByTimeAsync(1000);
    expect(pilot.take("preview")).toHaveLength(15);

    preview = null;
    await vi.advanceTimersByTimeAsync(1000);
    expect(pilot.take("preview")).toEqual([]);

    await loop.stop();
    preview = "data:image/jpeg;base64,AA==";
    await vi.advanceTimersByTimeAsync(2000);
    expect(pilot.take("preview")).toEqual([]);
  });

  it.each([
    [1280, 720, 640, 360],
    [720, 1280, 360, 640],
    [320, 200, 320, 200],
    [1000, 1, 640, 2],
    [641, 333, 640, 332],
  ])("a %i × %i scene previews at %i × %i", (width, height, w, h) => {
    expect(previewSize(width, height)).toEqual({ width: w, height: h });
  });
});

describe("starting and adopting", () => {
  it("starts once while starting, and adopts a running bridge when the start fails", async () => {
    let release!: () => void;
    pilot.startReply = () => new Promise((_, reject) => (release = () => reject("Phone Pilot 已在运行")));
    pilot.statusReply = async () => ({ ...ADDRESS, running: true, port: 1500 });
    const first = loop.start(1500);
    await loop.start(1600);
    expect(pilot.take("start")).toEqual(["start 1500"]);
    release();
    await first;
    expect(view).toMatchObject({ phase: "on", error: null, address: { port: 1500, qrSvg: "<svg/>" } });
    // An adopted bridge keeps its sensitivity.
    expect(pilot.take("scale")).toEqual([]);
    await loop.start(1421);
    expect(pilot.take("start")).toEqual([]);
  });

  it("reports the start's failure when no bridge runs, and adopts on opening only a running one", async () => {
    pilot.startReply = async () => {
      throw "端口 1500 无法监听：boom";
    };
    await loop.start(1500);
    expect(view).toMatchObject({ phase: "off", error: "端口 1500 无法监听：boom" });
    expect(await loop.adopt()).toBe(false);
    pilot.statusReply = async () => ({ running: true, url: null, urls: [], qrSvg: null, port: 1500 });
    expect(await loop.adopt()).toBe(false);
    pilot.statusReply = async () => ({ ...ADDRESS, running: true });
    expect(await loop.adopt()).toBe(true);
    expect(view.phase).toBe("on");
  });

  it.each([
    [80, 1024],
    [70000, 65535],
    [2000.4, 2000],
    [Number.NaN, 1421],
  ])("port %d is asked as %d", (port, asked) => {
    expect(clampPilotPort(port)).toBe(asked);
  });
});

describe("move sensitivity", () => {
  it.each([
    [45, 30],
    [-2, 0],
    [12.5, 12.5],
    [Number.POSITIVE_INFINITY, 7.5],
  ])("%d is taken as %d", (value, taken) => {
    expect(clampMoveScale(value)).toBe(taken);
  });

  it("goes to a running bridge clamped, and with a fresh start", async () => {
    loop.setMoveScale(12);
    expect(pilot.take("scale")).toEqual([]);
    await loop.start(1421);
    expect(pilot.take("scale")).toEqual(["scale 12"]);
    expect(loop.setMoveScale(45)).toBe(30);
    expect(pilot.take("scale")).toEqual(["scale 30"]);
  });
});
