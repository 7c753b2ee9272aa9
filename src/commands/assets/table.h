// The asset table `assets` in projects.db. Every operation opens a connection of its own (busy
// timeout 5000 ms, WAL, synchronous NORMAL, the table and its indexes ensured) and closes it at its
// end. The folder of projects.db is never created here: the project store creates it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/assets/record.h"
#include "commands/project_state/store.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace commands::assets {

using project_state::StoreFolders;

// The application data folder; error "Failed to resolve app data dir: {}". Never created here.
Result<std::filesystem::path> app_data_dir(const StoreFolders& folders);
// projects.db in the application data folder.
Result<std::filesystem::path> projects_db_path(const StoreFolders& folders);

// A connection on which the table and both indexes exist; the caller owns it.
Result<sqlite::Connection> open_assets_db(const StoreFolders& folders);
// For the operations that only read: open_assets_db, or where it fails (a full disk, a data folder that
// cannot be written) projects.db read as it lies. Its error is open_assets_db's.
Result<sqlite::Connection> open_assets_db_to_read(const StoreFolders& folders);

// Inserts the row, or replaces every column but the id of an existing one (project and creation time
// included). No time is set here.
Status upsert_asset(const StoreFolders& folders, const AssetRecord& asset);
// A project's rows, most recently updated first.
Result<std::vector<AssetRecord>> list_project_assets(const StoreFolders& folders, std::string_view project_id);
Result<std::optional<AssetRecord>> get_asset(const StoreFolders& folders, std::string_view asset_id);
// Deleting what has no row succeeds. Asset files stay on disk.
Status delete_asset(const StoreFolders& folders, std::string_view asset_id);
Status delete_project_assets(const StoreFolders& folders, std::string_view project_id);

}  // namespace commands::assets
