// What the project store needs of the application: the folders it works in. Commands take them from
// the application handle; tests and benchmarks point them at temporary folders.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "framework/app.h"

namespace commands::project_state {

inline constexpr std::string_view kLogTarget = "app_lib::commands::project_state";

struct StoreFolders {
    std::filesystem::path app_data;        // holds projects.db and the shared image folder
    std::filesystem::path executable_dir;  // holds the default project root "data"
};

StoreFolders store_folders(const fw::AppHandle& app);

// Whether the file system reports attributes for the path (following links): false for a missing
// file or folder and for any path that cannot be examined.
bool metadata_readable(const std::filesystem::path& path);

// A project folder's "project.json", read only when it is a regular file: the folder may come from someone
// else, and a FIFO or device under that name must not hold or flood the command that reads it. No size
// limit, since a large project's record is legitimately large.
Result<std::string> read_project_file(const std::filesystem::path& path);

}  // namespace commands::project_state
