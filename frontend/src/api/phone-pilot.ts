// Commands of the phone pilot: the bridge server a phone pairs with to act as a tracked camera, and the
// exchanges the previsualisation desk keeps up with it while it runs.

import { call } from "./calls";

/** Where phones reach a running pilot: the main address, further ones, and the main one as a QR code. */
export interface PilotAddress {
  url: string;
  urls: string[];
  qrSvg: string;
  port: number;
}

export interface PilotStatus {
  running: boolean;
  url: string | null;
  urls: string[];
  qrSvg: string | null;
  port: number | null;
}

/** The phone's latest pose: angles in degrees, `position` the stick and lift input, each −1 … 1. */
export interface PilotFrame {
  yaw: number;
  pitch: number;
  roll: number;
  position: number[];
  moveScale: number;
  clientTime: number;
  trackingState: string;
  receivedAt: number;
}

export interface RecordingCommand {
  id: number;
  action: string;
}

export interface PilotRecording {
  command: RecordingCommand | null;
  commandSeq: number;
  ackSeq: number;
  state: string;
  status: string;
}

export interface PilotPoll {
  connected: boolean;
  ageMs: number;
  sessionId: string | null;
  frame: PilotFrame | null;
  recording: PilotRecording;
  moveScale: number;
}

export const phonePilot = {
  start: (port: number) => call<PilotAddress>("phone_pilot_start", { port }),
  status: () => call<PilotStatus>("phone_pilot_status"),
  stop: () => call<null>("phone_pilot_stop"),
  poll: () => call<PilotPoll>("phone_pilot_poll"),
  viewerCount: () => call<number>("phone_pilot_viewer_count"),
  pushPreview: (jpegDataUrl: string) => call<null>("phone_pilot_push_preview", { jpegDataUrl }),
  ackRecording: (seq: number, recState: string, recStatus: string) =>
    call<null>("phone_pilot_ack_recording", { seq, recState, recStatus }),
  setMoveScale: (scale: number) => call<null>("phone_pilot_set_move_scale", { scale }),
};

export type PhonePilotCommands = typeof phonePilot;
