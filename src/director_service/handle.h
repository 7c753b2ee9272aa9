// The director sidecar's handle record, shared application state from setup until the process ends: the
// child this run started (if any) and the lock that makes probe, start and readiness wait one at a time.
#pragma once

#include <mutex>
#include <optional>

#include "framework/app.h"
#include "platform/process.h"
#include "sidecar/settings.h"
#include "sidecar/start_lock.h"

namespace director_service {

struct TarnisSidecar {
    explicit TarnisSidecar(sidecar::Settings settings = {}) : settings(std::move(settings)) {}

    const sidecar::Settings settings;
    // Held only to move a child in or out.
    std::mutex child_mutex;
    std::optional<platform::Child> child;
    sidecar::StartLock start_lock;
};

// Stores the child; one stored before is let go without being stopped (it runs on, untracked).
void store_director_child(TarnisSidecar& handle, platform::Child child);
std::optional<platform::Child> take_director_child(TarnisSidecar& handle);

// At exit: ends the stored child with its whole process group, waits for it and logs
// "director sidecar stopped". Nothing happens (and nothing is logged) when no child is stored.
void stop_director_sidecar(const fw::AppHandle& app);

}  // namespace director_service
