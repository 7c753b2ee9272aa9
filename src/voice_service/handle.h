// The voice sidecar's handle record, shared application state from setup until the process ends: the
// fingerprint of the environment of the last instance this run started and saw ready, the child this run
// started (if any), and the lock that makes check, restart and start one at a time.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"
#include "platform/process.h"
#include "sidecar/settings.h"
#include "sidecar/start_lock.h"

namespace voice_service {

struct TarnisVoiceSidecar {
    explicit TarnisVoiceSidecar(sidecar::Settings settings = {}) : settings(std::move(settings)) {}

    const sidecar::Settings settings;
    // Each held only to copy, replace or move a value.
    std::mutex fingerprint_mutex;
    std::optional<std::string> env_fingerprint;
    std::mutex child_mutex;
    std::optional<platform::Child> child;
    sidecar::StartLock start_lock;
};

// Stores the child; one stored before is let go without being stopped (it runs on, untracked).
void store_voice_child(TarnisVoiceSidecar& handle, platform::Child child);
std::optional<platform::Child> take_voice_child(TarnisVoiceSidecar& handle);

// Ends the child with everything it started (its whole process group), waits for it and logs
// "voice sidecar stopped (pid {})". Failures on the way are ignored.
void kill_process_tree(platform::Child& child);

// At exit: kill_process_tree on the stored child; nothing when none is stored.
void stop_voice_sidecar(const fw::AppHandle& app);

}  // namespace voice_service
