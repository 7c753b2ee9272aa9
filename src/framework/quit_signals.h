// SIGINT, SIGTERM and SIGHUP as a request to quit. A terminal's Ctrl+C, a `kill` or a closed session end
// the program the way its last window closing does: the event loop ends and the run's Exit event follows,
// whose hook stops what the program started (sidecars on fixed ports, servers), so nothing is left behind
// holding them. Pressing Ctrl+C twice is a common habit: a second such signal only cuts short the wait for
// the pages' saves, never that hook. A third one ends the process at once, for a user whose quit hangs,
// after `stop_children` has ended what would otherwise outlive it.
#pragma once

#include <functional>

#include "framework/app.h"

namespace fw {

// From this call on, the first SIGINT, SIGTERM or SIGHUP asks `app` to exit with 128 + the signal's number.
// The signal handler only writes to a pipe; a thread of its own acts on it. Call it once the event loop
// runs (an exit request is only taken then), once per process: later calls change nothing.
// `stop_children` runs on that thread, before a third signal ends the process; it must not wait long.
void quit_on_signals(const AppHandle& app, std::function<void()> stop_children = {});

// The signal that asked to quit, 0 while none has.
int quit_signal();

}  // namespace fw
