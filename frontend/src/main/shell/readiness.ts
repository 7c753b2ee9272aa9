// Tells the back end that the main page can be shown. The back end reveals the window on the first
// success; until then the page keeps asking, a little less often each time, without a limit.

export interface ReadinessDeps {
  invoke: (cmd: string) => Promise<unknown>;
  nextFrame: (callback: () => void) => void;
  warn: (message: string, error: unknown) => void;
}

/** Delay before attempt n + 1 after attempt n (from 1) failed. */
export function readinessRetryDelay(failedAttempt: number): number {
  return Math.min(500, 80 * failedAttempt);
}

/** Starts the signal; the returned function stops it (the view unmounted). */
export function startReadinessSignal(deps: ReadinessDeps): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let attempt = 0;

  const tryOnce = async () => {
    if (stopped) return;
    attempt += 1;
    try {
      await deps.invoke("frontend_ready");
    } catch (error) {
      if (stopped) return;
      if (attempt === 1 || attempt % 10 === 0) deps.warn("failed to notify frontend readiness", error);
      timer = setTimeout(() => void tryOnce(), readinessRetryDelay(attempt));
    }
  };

  deps.nextFrame(() => void tryOnce());
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
  };
}
