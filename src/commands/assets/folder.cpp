#include "commands/assets/folder.h"

#include <optional>
#include <string>

#include "commands/assets/table.h"
#include "commands/project_state/folders.h"
#include "core/os_error.h"
#include "core/path_component.h"
#include "core/sqlite.h"

namespace commands::assets {
namespace {

// The project's root path, if its row has one as text. The connection touches nothing else: no
// journal mode, no schema.
Result<std::optional<std::string>> project_root_path(const StoreFolders& folders, std::string_view project_id) {
    auto path = TRY(projects_db_path(folders));
    auto db = TRY(map_error(sqlite::Connection::open(path), prefix("Failed to open projects DB: ")));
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

Result<std::filesystem::path> resolve_project_assets_dir(const StoreFolders& folders, std::string_view project_id) {
    if (!project_id.empty())
        TRY(check_path_component("project id", project_id));
    auto root = TRY(project_root_path(folders, project_id));
    std::filesystem::path folder = root ? std::filesystem::path(*root) / "assets" : folders.app_data / "assets";
    if (!root && !project_id.empty())
        folder /= project_id;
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

}  // namespace commands::assets
