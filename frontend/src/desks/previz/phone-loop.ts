// The desk's side of the phone pilot: starting or adopting the bridge server, and while it runs the poll
// loop (one request in flight, the next 16 ms after each reply), the viewer count, the preview frames the
// phone watches, and the recording commands the phone raises. DOM-free: the back end, the recorder and the
// preview capture are handed in.

import { errorText } from "../../api/page-api";
import type { PhonePilotCommands, PilotAddress, PilotFrame, PilotPoll, RecordingCommand } from "../../api/phone-pilot";

export const DEFAULT_PILOT_PORT = 1421;
export const MIN_PILOT_PORT = 1024;
export const MAX_PILOT_PORT = 65535;
export const POLL_GAP_MS = 16;
export const VIEWER_COUNT_MS = 1000;
export const PREVIEW_EVERY_MS = 1000 / 15;

export const MOVE_SCALE = { min: 0, max: 30, step: 0.5, initial: 7.5 } as const;

/** The move sensitivity as the bridge takes it: 0 … 30; a value that is not a number keeps `fallback`. */
export function clampMoveScale(value: number, fallback: number = MOVE_SCALE.initial): number {
  if (!Number.isFinite(value)) return fallback;
  return Math.min(MOVE_SCALE.max, Math.max(MOVE_SCALE.min, value));
}

/** A port for the bridge: whole, within 1024 … 65535; a value that is not a number is the default. */
export function clampPilotPort(value: number): number {
  if (!Number.isFinite(value)) return DEFAULT_PILOT_PORT;
  return Math.min(MAX_PILOT_PORT, Math.max(MIN_PILOT_PORT, Math.round(value)));
}

/** A take that began, or ended: stopped, run to its end, or failed (and why). */
export type TakeChange = { recording: true } | { recording: false } | { recording: false; failure: unknown };

/** The desk's own recorder, which the phone's record button starts and stops. */
export interface DeskRecorder {
  isRecording(): boolean;
  /** Begins a take; false when the desk cannot record. */
  start(): boolean | Promise<boolean>;
  /** Ends the take (its delivery may go on afterwards). */
  stop(): Promise<void>;
  /** Tells `listener` of every take that begins or ends, whoever began or ended it; answers its unsubscribe. */
  watch(listener: (change: TakeChange) => void): () => void;
}

export interface PhoneLoopEffects {
  recorder: DeskRecorder;
  /** The scene as a JPEG data URL for the phone, or null when there is nothing to draw. */
  capturePreview(): string | null;
  /** Each pose the poll brings. */
  onFrame(frame: PilotFrame): void;
  onChange(view: PilotView): void;
}

export interface PilotView {
  phase: "off" | "starting" | "on";
  address: PilotAddress | null;
  error: string | null;
  connected: boolean;
  /** The age of the phone's last frame, rounded to 100 ms; null while there is none. */
  ageMs: number | null;
  sessionId: string | null;
  moveScale: number;
  viewers: number;
  /** What the phone was last told about the desk's recording. */
  recordingStatus: string | null;
}

export interface RecordingAck {
  recState: "recording" | "idle";
  recStatus: string;
}

const RECORDING: RecordingAck = { recState: "recording", recStatus: "录制中" };
const STOPPED: RecordingAck = { recState: "idle", recStatus: "已停止" };
// An acknowledgement of no command: it tells the desk's state and leaves a pending command pending.
const NO_COMMAND = 0;

/** Runs one recording command on the desk's recorder and says what to acknowledge. */
export async function runRecordingCommand(action: string, recorder: DeskRecorder): Promise<RecordingAck> {
  try {
    if (action === "start") {
      if (recorder.isRecording()) return RECORDING;
      return (await recorder.start()) ? RECORDING : { recState: "idle", recStatus: "无法开始录制" };
    }
    if (action === "stop") {
      await recorder.stop();
      return STOPPED;
    }
    return { recState: "idle", recStatus: `未知动作: ${action}` };
  } catch (error) {
    return { recState: "idle", recStatus: `执行失败: ${errorText(error)}` };
  }
}

/** What the phone is told of a take that began or ended without its asking. */
export function takeChangeAck(change: TakeChange): RecordingAck {
  if (change.recording) return RECORDING;
  return "failure" in change ? { recState: "idle", recStatus: `录制失败: ${errorText(change.failure)}` } : STOPPED;
}

export class PhonePilotLoop {
  private view: PilotView = {
    phase: "off",
    address: null,
    error: null,
    connected: false,
    ageMs: null,
    sessionId: null,
    moveScale: MOVE_SCALE.initial,
    viewers: 0,
    recordingStatus: null,
  };
  // Bumped whenever the loops start or stop, so that replies of an earlier run change nothing.
  private run = 0;
  private pollInFlight = false;
  private pollTimer: ReturnType<typeof setTimeout> | null = null;
  private intervals: Array<ReturnType<typeof setInterval>> = [];
  private handledCommandId = 0;
  private lastCommandSeq = 0;
  // Phone commands being carried out: the change a command makes is told by its own acknowledgement.
  private commandsRunning = 0;
  private unwatch: (() => void) | null = null;
  // An adopted bridge keeps the sensitivity it has; the first poll reply tells the desk what that is.
  private takeScaleFromPoll = false;

  constructor(
    private readonly pilot: PhonePilotCommands,
    private readonly effects: PhoneLoopEffects,
  ) {}

  get state(): PilotView {
    return this.view;
  }

  /** On opening: takes over a bridge that already runs (for example one a closed desk left behind). */
  async adopt(): Promise<boolean> {
    if (this.view.phase !== "off") return false;
    this.update({ phase: "starting", error: null });
    const adopted = await this.adoptRunning();
    if (!adopted) this.update({ phase: "off" });
    return adopted;
  }

  /** Starts the bridge on `port`; a start while one is starting or running is ignored. */
  async start(port: number): Promise<void> {
    if (this.view.phase !== "off") return;
    this.update({ phase: "starting", error: null });
    try {
      const address = await this.pilot.start(clampPilotPort(port));
      this.begin(address, false);
    } catch (error) {
      if (!(await this.adoptRunning())) this.update({ phase: "off", error: errorText(error) });
    }
  }

  async stop(): Promise<void> {
    if (this.view.phase !== "on") return;
    this.clearLoops();
    this.update({ phase: "off", address: null, connected: false, ageMs: null, sessionId: null, viewers: 0 });
    try {
      await this.pilot.stop();
    } catch (error) {
      this.update({ error: errorText(error) });
    }
  }

  /** Clears the loops without stopping the bridge: the page goes away, a reopened desk adopts it. */
  dispose(): void {
    this.clearLoops();
  }

  /** Sets the move sensitivity (clamped) and hands it to a running bridge; answers the value taken. */
  setMoveScale(value: number): number {
    const scale = clampMoveScale(value, this.view.moveScale);
    this.takeScaleFromPoll = false;
    this.update({ moveScale: scale });
    if (this.view.phase === "on") this.pilot.setMoveScale(scale).catch((error) => this.update({ error: errorText(error) }));
    return scale;
  }

  private async adoptRunning(): Promise<boolean> {
    try {
      const status = await this.pilot.status();
      if (!status.running || !status.url || !status.qrSvg || status.port === null) return false;
      this.begin({ url: status.url, urls: status.urls ?? [], qrSvg: status.qrSvg, port: status.port }, true);
      return true;
    } catch {
      return false;
    }
  }

  private begin(address: PilotAddress, adopted: boolean): void {
    this.clearLoops();
    const run = this.run;
    this.handledCommandId = 0;
    this.lastCommandSeq = 0;
    this.takeScaleFromPoll = adopted;
    this.update({ phase: "on", address, error: null, connected: false, ageMs: null, sessionId: null, viewers: 0 });
    if (!adopted) this.pilot.setMoveScale(this.view.moveScale).catch(() => undefined);
    if (!this.pollInFlight) void this.poll(run);
    // However a take begins or ends (at the desk, at a run's end, failed), the phone's status follows it.
    this.unwatch = this.effects.recorder.watch((change) => {
      if (this.commandsRunning === 0) void this.acknowledge(NO_COMMAND, takeChangeAck(change), run);
    });
    void this.countViewers(run);
    this.intervals.push(setInterval(() => void this.countViewers(run), VIEWER_COUNT_MS));
    this.intervals.push(setInterval(() => this.pushPreview(), PREVIEW_EVERY_MS));
  }

  private clearLoops(): void {
    this.run += 1;
    this.unwatch?.();
    this.unwatch = null;
    if (this.pollTimer !== null) clearTimeout(this.pollTimer);
    this.pollTimer = null;
    for (const interval of this.intervals) clearInterval(interval);
    this.intervals = [];
  }

  private async poll(run: number): Promise<void> {
    if (run !== this.run || this.pollInFlight) return;
    this.pollInFlight = true;
    try {
      const reply = await this.pilot.poll();
      if (run === this.run) this.onPoll(reply);
    } catch {
      if (run === this.run) this.update({ connected: false });
    } finally {
      this.pollInFlight = false;
      // A reply of a stopped run still hands over to a run begun meanwhile, which waited for it.
      if (this.view.phase === "on") {
        const next = this.run;
        this.pollTimer = setTimeout(() => void this.poll(next), POLL_GAP_MS);
      }
    }
  }

  private onPoll(reply: PilotPoll): void {
    const scale = Number.isFinite(reply.moveScale) && this.takeScaleFromPoll ? { moveScale: reply.moveScale } : {};
    this.takeScaleFromPoll = false;
    this.update({
      connected: reply.connected === true,
      ageMs: reply.frame && Number.isFinite(reply.ageMs) ? Math.round(reply.ageMs / 100) * 100 : null,
      sessionId: reply.sessionId ?? null,
      ...scale,
    });
    if (reply.frame) this.effects.onFrame(reply.frame);
    const recording = reply.recording;
    if (!recording) return;
    // A lower sequence means a restarted bridge, whose commands count from 1 again.
    if (recording.commandSeq < this.lastCommandSeq) this.handledCommandId = 0;
    this.lastCommandSeq = recording.commandSeq;
    const command = recording.command;
    if (command && command.id > this.handledCommandId) {
      this.handledCommandId = command.id;
      void this.execute(command, this.run);
    }
  }

  private async execute(command: RecordingCommand, run: number): Promise<void> {
    this.commandsRunning += 1;
    const ack = await runRecordingCommand(command.action, this.effects.recorder).finally(() => (this.commandsRunning -= 1));
    await this.acknowledge(command.id, ack, run);
  }

  private async acknowledge(seq: number, ack: RecordingAck, run: number): Promise<void> {
    if (run !== this.run) return;
    this.update({ recordingStatus: ack.recStatus });
    await this.pilot.ackRecording(seq, ack.recState, ack.recStatus).catch(() => undefined);
  }

  private async countViewers(run: number): Promise<void> {
    let viewers: number;
    try {
      viewers = await this.pilot.viewerCount();
    } catch {
      viewers = 0;
    }
    if (run === this.run) this.update({ viewers: Number.isFinite(viewers) && viewers > 0 ? viewers : 0 });
  }

  private pushPreview(): void {
    if (this.view.viewers <= 0) return;
    const jpeg = this.effects.capturePreview();
    if (jpeg) this.pilot.pushPreview(jpeg).catch(() => undefined);
  }

  private update(change: Partial<PilotView>): void {
    this.view = { ...this.view, ...change };
    this.effects.onChange(this.view);
  }
}
