// The project database projects.db: how a connection is opened and configured, and the tables of the
// project store (projects, project_image_refs, unconfirmed_project_files) with their migration. Every
// command opens its own connection and closes it when it ends.
#pragma once

#include <string>
#include <string_view>

#include "commands/project_state/store.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace commands::project_state {

inline constexpr std::string_view kDatabaseFile = "projects.db";

// The fifteen columns of `projects` in record order; statements are built from these lists only.
inline constexpr std::string_view kProjectColumns =
    "id, name, created_at, updated_at, node_count, root_path, category, script_project_name, "
    "script_project_dir, comic_project_name, comic_project_dir, nodes_json, edges_json, viewport_json, "
    "history_json";
// The first eleven of them: a project without its four canvas texts.
inline constexpr std::string_view kSummaryColumns =
    "id, name, created_at, updated_at, node_count, root_path, category, script_project_name, "
    "script_project_dir, comic_project_name, comic_project_dir";

// "Failed to set busy timeout: {message}".
std::string busy_timeout_error(std::string_view message);

// The opening steps of every table kept in projects.db: creates the application data folder when
// missing, opens the file (created when missing), WAL, synchronous NORMAL, temp_store MEMORY, busy
// timeout 3000 ms. Each caller then ensures its own tables.
Result<sqlite::Connection> open_projects_file(const StoreFolders& folders);

// open_projects_file, then the project store's schema.
Result<sqlite::Connection> open_projects_db(const StoreFolders& folders);

// For the commands that only read: open_projects_db, or where it fails (a full disk, a data folder that
// cannot be written) projects.db read as it lies, so that the projects still list and open; only their
// saves then fail. Its error is open_projects_db's.
Result<sqlite::Connection> open_projects_db_to_read(const StoreFolders& folders);

// Every later commit of the connection reaches the disk before it returns, for a command that puts
// project.json in place after its commit: a power cut then never keeps the new file and loses the
// commit (and with it the mark that says the file is ahead of its row).
Status sync_every_commit(const sqlite::Connection& db);

// Creates the tables and indexes when missing and adds the later columns an older file lacks.
Status ensure_projects_schema(const sqlite::Connection& db);

}  // namespace commands::project_state
