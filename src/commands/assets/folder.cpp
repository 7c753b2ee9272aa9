#include "commands/assets/folder.h"

#include <optional>
#include <string>
#include <vector>

#include "commands/assets/table.h"
#include "commands/project_state/folders.h"
#include "core/os_error.h"
#include "core/path_component.h"
#include "core/sqlite.h"

namespace commands::assets {
namespace {

// The project's root path, if its row has one as text. The store is read as it lies (a full disk or a
// data folder that cannot be written still answers), and nothing is written or created.
Result<std::optional<std::string>> project_root_path(const StoreFolders& folders, std::string_view project_id) {
    auto path = TRY(projects_db_path(folders));
    // Where even that fails, the error says when nothing can be written beside the file, which is then why.
    auto db = TRY(map_error(sqlite::Connection::open_to_read(path), [&](std::string error) {
        return "Failed to open projects DB: " + sqlite::with_folder_reason(std::move(error), path);
    }));
    auto query =
        TRY(map_error(db.prepare("SELECT root_path FROM projects WHERE id = ?1"), prefix("Failed to prepare query: ")));
    // A failing query must not fall back to the shared folder: files would land where their
    // references never find them.
    constexpr const char* failure = "Failed to query project root path: ";
    TRY(map_error(query.bind(1, project_id), prefix(failure)));
    if (!TRY(map_error(query.step(), prefix(failure))))
        return std::nullopt;
    // NULL and a value of another kind than text both mean the project has no folder of its own.
    auto root = query.column_optional_text(0);
    return root ? *root : std::nullopt;
}

}  // namespace

Result<std::filesystem::path> project_assets_dir(const StoreFolders& folders, std::string_view project_id) {
    if (!project_id.empty())
        TRY(check_path_component("project id", project_id));
    auto root = TRY(project_root_path(folders, project_id));
    std::filesystem::path folder = root ? std::filesystem::path(*root) / "assets" : folders.app_data / "assets";
    if (!root && !project_id.empty())
        folder /= project_id;
    return folder;
}

Result<std::filesystem::path> resolve_project_assets_dir(const StoreFolders& folders, std::string_view project_id) {
    auto folder = TRY(project_assets_dir(folders, project_id));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected("Failed to create assets dir: " + os_error_text(ec));
    return folder;
}

Result<std::filesystem::path> fallback_video_dir(const StoreFolders& folders, std::string_view project_id) {
    TRY(check_path_component("project id", project_id));
    return TRY(commands::project_state::default_data_dir(folders)) / project_id / "assets";
}

Result<std::vector<std::filesystem::path>> fallback_video_dirs_to_read(const StoreFolders& folders,
                                                                       std::string_view project_id) {
    TRY(check_path_component("project id", project_id));
    std::vector<std::filesystem::path> found;
    for (const auto& data : commands::project_state::default_data_dir_candidates(folders))
        found.push_back(data / project_id / "assets");
    return found;
}

}  // namespace commands::assets
