// A stand-in for the desktop container in unit tests: the command handler the test gives answers every
// invoke, and events reach the listeners that pages registered. Only tests import this.

type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

export interface FakeFramework {
  /** Every invoke, in order, as [command, arguments]. */
  calls: Array<[string, Record<string, unknown>]>;
  /** Delivers an event to the page's listeners. */
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

type Scope = { window?: unknown };

export function installFakeFramework(handler: Handler): FakeFramework {
  const listeners = new Map<string, Set<(message: { event: string; id: number; payload: unknown }) => void>>();
  const calls: FakeFramework["calls"] = [];
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    return handler(cmd, args);
  };
  (globalThis as Scope).window = {
    __TARNIS_INTERNALS__: { invoke },
    __TARNIS__: {
      core: { invoke, convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}` },
      event: {
        listen: async (event: string, handle: (message: { event: string; id: number; payload: unknown }) => void) => {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event)!.add(handle);
          return () => void listeners.get(event)?.delete(handle);
        },
        emit: async () => undefined,
        emitTo: async () => undefined,
      },
    },
  };
  return {
    calls,
    emit: (event, payload) => listeners.get(event)?.forEach((handle) => handle({ event, id: 0, payload })),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}

/** Back to "outside the container". */
export function removeFakeFramework(): void {
  delete (globalThis as Scope).window;
}
