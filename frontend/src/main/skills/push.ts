// The relay's push stream for the skills panel: asked for only when the relay says it pushes, opened with
// a fresh ticket, and reported off when the stream ends (unless the page closed it itself). Any failure on
// the way leaves push off; polling then simply stays at its faster pace.

import { errorText, type Unlisten } from "../../api/page-api";

export interface PushDeps {
  protocol: () => Promise<unknown>;
  ticket: () => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;
  openStream: (ticket: string) => Promise<unknown>;
}

export const PUSH_EVENT = "relay://push";

export interface PushConnection {
  /** The page closes push; the stream's later end changes nothing. */
  stop(): void;
  /** Settles when the sequence has ended (stream over, refused or stopped). */
  done: Promise<void>;
}

const field = (value: unknown, name: string): unknown =>
  value && typeof value === "object" ? (value as Record<string, unknown>)[name] : undefined;

export function connectPush(deps: PushDeps, onPayload: (payload: unknown) => void, setPush: (on: boolean) => void): PushConnection {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  const release = () => {
    unlisten?.();
    unlisten = null;
  };
  const run = async () => {
    try {
      if (field(await deps.protocol(), "push") !== true) return;
      const ticketReply = await deps.ticket();
      const ticket = field(ticketReply, "ticket");
      if (field(ticketReply, "enabled") !== true || typeof ticket !== "string" || !ticket || stopped) return;
      unlisten = await deps.listen(PUSH_EVENT, (payload) => {
        if (!stopped) onPayload(payload);
      });
      if (stopped) return release();
      setPush(true);
      await deps.openStream(ticket);
    } catch (error) {
      console.warn("push stream unavailable:", errorText(error));
    } finally {
      release();
      if (!stopped) setPush(false);
    }
  };
  const done = run();
  return {
    stop: () => {
      stopped = true;
      release();
    },
    done,
  };
}
