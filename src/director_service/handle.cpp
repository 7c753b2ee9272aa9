#include "director_service/handle.h"

#include "core/log.h"

namespace director_service {

void store_director_child(TarnisSidecar& handle, platform::Child child) {
    std::optional<platform::Child> replaced;
    {
        std::lock_guard lock(handle.child_mutex);
        replaced = std::exchange(handle.child, std::move(child));
    }
    // `replaced` is released here, outside the lock: its process keeps running.
}

std::optional<platform::Child> take_director_child(TarnisSidecar& handle) {
    std::lock_guard lock(handle.child_mutex);
    return std::exchange(handle.child, std::nullopt);
}

void stop_director_sidecar(const fw::AppHandle& app) {
    auto handle = app.try_state<TarnisSidecar>();
    if (!handle)
        return;
    auto child = take_director_child(*handle);
    if (!child)
        return;
    // The whole group, so that nothing the sidecar started outlives the application.
    (void)child->kill_group();
    (void)child->terminate();
    (void)child->wait();
    LOG_INFO("app_lib::director_service", "director sidecar stopped");
}

}  // namespace director_service
