// Where a project's asset files live: "assets" inside the project's root path when its row has one
// (shared by every project with that root), else "assets"/projectId under the application data folder.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

// The project's assets folder, for a reader: its root path is read from the store as it lies and nothing is
// created (the folder may not exist). The project id must be one safe path component (or empty: the folder
// is then "assets" itself).
Result<std::filesystem::path> project_assets_dir(const StoreFolders& folders, std::string_view project_id);

// The same folder for a writer, created when missing; an unsafe project id fails before anything is created.
Result<std::filesystem::path> resolve_project_assets_dir(const StoreFolders& folders, std::string_view project_id);

// The folder in the default project root ("data"/projectId/"assets", see default_data_dir) where videos
// go when the project's own folder cannot take them; only "data" is created here. The project id must be
// one safe path component.
Result<std::filesystem::path> fallback_video_dir(const StoreFolders& folders, std::string_view project_id);

// Where a reader looks for such videos: the same folder under every place the default project root can be,
// nothing created.
Result<std::vector<std::filesystem::path>> fallback_video_dirs_to_read(const StoreFolders& folders,
                                                                       std::string_view project_id);

}  // namespace commands::assets
