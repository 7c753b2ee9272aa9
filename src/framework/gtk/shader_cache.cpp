/*
 * Measures the free room where Mesa's shader cache would lie and, below a limit, turns the cache
 * off through the environment.
 */
#include "framework/gtk/shader_cache.h"

#include <fmt/format.h>
#include <glib.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "platform/paths.h"

namespace fw::gtk {
namespace {

std::filesystem::path shader_cache_folder() {
    for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"}) {
        const char* value = g_getenv(name);
        // Only an absolute path counts; otherwise the next name is tried, then the default folder.
        if (value && value[0] == '/')
            return value;
    }
    return platform::cache_home() / "mesa_shader_cache";
}

}  // namespace

std::optional<std::uint64_t> room_on_disk_of(std::filesystem::path folder) {
    struct statvfs info {};
    while (::statvfs(folder.c_str(), &info) != 0) {
        // Climbs until statvfs succeeds, and gives up at the root or at an empty path.
        if (!folder.has_relative_path())
            return std::nullopt;
        folder = folder.parent_path();
    }
    // Widened before multiplying: 16384 blocks of 4096 bytes give 64 MiB, which just meets the
    // default limit.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<std::string> keep_shader_cache_off_a_full_disk(std::uint64_t least_free) {
    for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"}) {
        // Being set is enough, whatever the value.
        if (g_getenv(name))
            return std::nullopt;  // the user's choice stands
    }
    const auto folder = shader_cache_folder();
    const auto room = room_on_disk_of(folder);
    if (!room || *room >= least_free)
        return std::nullopt;
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
    return fmt::format(
        "only {} KiB free for the shader cache in {}: the web views draw without it this run, since on a full "
        "disk it ends their process",
        *room / 1024, folder.string());
}

}  // namespace fw::gtk
