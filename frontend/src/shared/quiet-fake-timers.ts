// Test support: fake timers, with the warnings a follower logs on each retry kept quiet, around each test of
// the file that calls it.

import { afterEach, beforeEach, vi } from "vitest";

export function quietFakeTimers() {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
