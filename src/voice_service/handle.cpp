/*
 * Moves the sidecar's child process in and out of the shared handle and ends it. The mutex covers
 * just the exchange, so killing and waiting happen without it.
 */
#include "voice_service/handle.h"

#include "core/log.h"

namespace voice_service {

void store_voice_child(TarnisVoiceSidecar& handle, platform::Child child) {
    std::optional<platform::Child> replaced;
    {
        std::lock_guard lock(handle.child_mutex);
        replaced = std::exchange(handle.child, std::move(child));
    }
    // `replaced` is released here, outside the lock: its process keeps running.
}

std::optional<platform::Child> take_voice_child(TarnisVoiceSidecar& handle) {
    std::lock_guard lock(handle.child_mutex);
    // Leaves the slot empty, so of two callers only one gets the child to kill.
    return std::exchange(handle.child, std::nullopt);
}

void kill_process_tree(platform::Child& child) {
    const auto pid = child.pid();
    (void)child.kill_group();
    (void)child.terminate();
    (void)child.wait();
    LOG_INFO("app_lib::voice_service", "voice sidecar stopped (pid {})", pid);
}

// Does not take the start lock, so an exit need not wait for a launch in progress.
void stop_voice_sidecar(const fw::AppHandle& app) {
    auto handle = app.try_state<TarnisVoiceSidecar>();
    if (!handle)
        return;
    if (auto child = take_voice_child(*handle))
        kill_process_tree(*child);
}

}  // namespace voice_service
