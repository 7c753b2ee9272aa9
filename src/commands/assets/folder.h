// Where a project's asset files live: "assets" inside the project's root path when its row has one
// (shared by every project with that root), else "assets"/projectId under the application data folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::assets {

using project_state::StoreFolders;

// The project's assets folder, created when missing. The project id must be one safe path component
// (or empty: the folder is then "assets" itself); an unsafe one fails before anything is created.
Result<std::filesystem::path> resolve_project_assets_dir(const StoreFolders& folders, std::string_view project_id);

// The folder in the default project root ("data"/projectId/"assets", see default_data_dir) where videos
// go when the project's own folder cannot take them; only "data" is created here. The project id must be
// one safe path component.
Result<std::filesystem::path> fallback_video_dir(const StoreFolders& folders, std::string_view project_id);

}  // namespace commands::assets
