// Runs work when the browser is idle, but within IDLE_TIMEOUT_MS; where idle callbacks do not exist,
// shortly after the current task.

export const IDLE_TIMEOUT_MS = 1_200;
export const IDLE_FALLBACK_MS = 64;

export type RequestIdle = (callback: () => void) => void;

export const requestIdle: RequestIdle = (callback) => {
  const scope = globalThis as { requestIdleCallback?: (cb: () => void, options: { timeout: number }) => number };
  if (typeof scope.requestIdleCallback === "function") {
    scope.requestIdleCallback(() => callback(), { timeout: IDLE_TIMEOUT_MS });
  } else {
    setTimeout(callback, IDLE_FALLBACK_MS);
  }
};
