// Where a sidecar program lives: beside the running program (or in the folder the settings name).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace sidecar {

// The folder joined with `name`; errors are "获取可执行文件路径失败: {}" and "可执行文件路径无父目录".
Result<std::filesystem::path> sidecar_program(const std::optional<std::filesystem::path>& executable_dir,
                                              std::string_view name);

// Whether the file system reports anything at the path (a file or a folder, links followed).
bool path_exists(const std::filesystem::path& path);

// The relay's director endpoint, which both sidecars use as their model address: the base address
// without its trailing "/" characters, then "/api/relay/director".
std::string relay_director_endpoint(std::string_view relay_base);

}  // namespace sidecar
