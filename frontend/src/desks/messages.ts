// The window messages a desk page sends to its own host bridge, and how it posts them.

export const CAPTURES_SENT = "plotvue:director-desk-captures-sent";
export const VIDEO_SENT = "plotvue:director-desk-video-sent";

export interface Capture {
  dataUrl?: string;
  fileName?: string;
}

export interface VideoSource {
  studio?: string;
  sceneId?: string;
  sceneName?: string;
  cameraName?: string;
  stageName?: string;
  exportedAt?: number;
}

export interface VideoMessage {
  dataUrl?: string;
  fileName?: string;
  mimeType?: string;
  source?: VideoSource;
}

export interface DeskMessage {
  type: string;
  payload?: unknown;
}

/** A window message as a receiver sees it. */
export interface IncomingMessage {
  origin: string;
  source: unknown;
  data: unknown;
}

/**
 * Every receiver of window messages takes a message only from its own origin and from the one window it
 * talks to (the page itself, its frame or its parent); a receiver that has no such window yet takes none.
 */
export function fromExpectedSender(message: IncomingMessage, expected: { origin: string; window: unknown }): boolean {
  return expected.window != null && message.origin === expected.origin && message.source === expected.window;
}

/** A page opened from a file has the origin "null", which no target origin but "*" matches. */
export function targetOrigin(origin: string): string {
  return origin === "null" ? "*" : origin;
}

/** Posts to the window that hosts the page: the parent frame, or the page's own window at top level. */
export function postToHost(message: DeskMessage, scope: Window = window): void {
  scope.parent.postMessage(message, targetOrigin(scope.location.origin));
}

/**
 * Media go to the back end as the base64 text of their data URL: after ";base64,", since a media type's
 * parameters may hold commas of their own ("codecs=avc1.42E01E,mp4a.40.2"); else after the first comma.
 */
export function base64OfDataUrl(dataUrl: string): string {
  const marker = dataUrl.indexOf(";base64,");
  if (marker >= 0) return dataUrl.slice(marker + ";base64,".length);
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}
