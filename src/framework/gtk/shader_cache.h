// The web processes draw with Mesa, which keeps compiled shaders in a cache folder through a memory-mapped
// index file: on a disk with no room left, the first write into that index ends the web process with
// SIGBUS and the window stays blank for good. The web processes inherit our environment, so where the
// shader cache's disk is nearly full, Mesa's shader cache is turned off for this run (shaders are then
// compiled again at each start, nothing else changes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fw::gtk {

// Far above the index Mesa maps (about 1.3 MB), so that a disk filling up while the program runs is
// unlikely to reach it before the next start.
inline constexpr std::uint64_t kShaderCacheLeastFreeBytes = 64ull << 20;

// Before any web view exists. Returns the warning to log when the cache was turned off.
std::optional<std::string> keep_shader_cache_off_a_full_disk(std::uint64_t least_free = kShaderCacheLeastFreeBytes);

// The room left for this account on the disk that holds `folder` (or its nearest existing parent).
std::optional<std::uint64_t> room_on_disk_of(std::filesystem::path folder);

}  // namespace fw::gtk
