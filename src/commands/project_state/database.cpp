#include "commands/project_state/database.h"

#include <fmt/format.h>

#include <set>
#include <string>

#include "core/private_dir.h"

namespace commands::project_state {
namespace {

// IF NOT EXISTS leaves an existing table exactly as it is, so a column added here reaches older
// files only through an entry in kLaterColumns as well.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    node_count INTEGER NOT NULL DEFAULT 0,
    root_path TEXT,
    category TEXT,
    script_project_name TEXT,
    script_project_dir TEXT,
    comic_project_name TEXT,
    comic_project_dir TEXT,
    nodes_json TEXT NOT NULL,
    edges_json TEXT NOT NULL,
    viewport_json TEXT NOT NULL,
    history_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_projects_updated_at ON projects(updated_at DESC);
CREATE TABLE IF NOT EXISTS project_image_refs (
    project_id TEXT NOT NULL,
    path TEXT NOT NULL,
    PRIMARY KEY(project_id, path)
);
CREATE INDEX IF NOT EXISTS idx_project_image_refs_path ON project_image_refs(path);
CREATE TABLE IF NOT EXISTS unconfirmed_project_files (
    project_id TEXT PRIMARY KEY,
    token INTEGER NOT NULL
);
)sql";

// Columns that older files of `projects` lack, in the order they are added.
struct LaterColumn {
    const char* name;
    const char* statement;
};
// SQLite adds a NOT NULL column only with a non-null default, hence DEFAULT 0 on node_count: rows
// already stored then read 0, while the nullable text columns read NULL.
constexpr LaterColumn kLaterColumns[] = {
    {"node_count", "ALTER TABLE projects ADD COLUMN node_count INTEGER NOT NULL DEFAULT 0"},
    {"root_path", "ALTER TABLE projects ADD COLUMN root_path TEXT"},
    {"category", "ALTER TABLE projects ADD COLUMN category TEXT"},
    {"script_project_name", "ALTER TABLE projects ADD COLUMN script_project_name TEXT"},
    {"script_project_dir", "ALTER TABLE projects ADD COLUMN script_project_dir TEXT"},
    {"comic_project_name", "ALTER TABLE projects ADD COLUMN comic_project_name TEXT"},
    {"comic_project_dir", "ALTER TABLE projects ADD COLUMN comic_project_dir TEXT"},
};

Result<std::set<std::string>> project_columns(const sqlite::Connection& db) {
    auto query =
        TRY(map_error(db.prepare("PRAGMA table_info(projects)"), prefix("Failed to inspect projects schema: ")));
    std::set<std::string> names;
    while (TRY(map_error(query.step(), prefix("Failed to read projects column name: ")))) {
        // table_info gives one row per column of the table, with the column's name at index 1,
        // after its position.
        names.insert(TRY(map_error(query.column_text(1), prefix("Failed to read projects column name: "))));
    }
    return names;
}

}  // namespace

// The tables come first: in a new file table_info would otherwise list nothing and every ALTER
// would fail. A file that lacks only category gets one ALTER, and a current one gets none, so this
// can run on each open.
Status ensure_projects_schema(const sqlite::Connection& db) {
    TRY(map_error(db.exec(kSchema), prefix("Failed to initialize projects table: ")));
    auto present = TRY(project_columns(db));
    for (const auto& column : kLaterColumns) {
        if (present.contains(column.name))
            continue;
        if (auto added = db.exec(column.statement); !added)
            return std::unexpected(fmt::format("Failed to add {} column: {}", column.name, added.error()));
    }
    return {};
}

std::string busy_timeout_error(std::string_view message) {
    return fmt::format("Failed to set busy timeout: {}", message);
}

namespace {

Result<sqlite::Connection> open_and_configure(const StoreFolders& folders) {
    TRY(map_error(create_private_dir(folders.app_data), prefix("Failed to create app data dir: ")));
    auto db = TRY(
        map_error(sqlite::Connection::open(folders.app_data / kDatabaseFile), prefix("Failed to open SQLite DB: ")));
    // WAL mode is stored in the file, but the settings below belong to the connection and have to
    // be made again on every open.
    TRY(map_error(db.exec("PRAGMA journal_mode = 'WAL'"), prefix("Failed to set journal_mode=WAL: ")));
    TRY(map_error(db.exec("PRAGMA synchronous = 'NORMAL'"), prefix("Failed to set synchronous=NORMAL: ")));
    TRY(map_error(db.exec("PRAGMA temp_store = 'MEMORY'"), prefix("Failed to set temp_store=MEMORY: ")));
    if (auto timeout = db.set_busy_timeout(std::chrono::milliseconds(3000)); !timeout)
        return std::unexpected(busy_timeout_error(timeout.error()));
    return db;
}

}  // namespace

Result<sqlite::Connection> open_projects_file(const StoreFolders& folders) {
    // An empty folder joined with the file name would give the relative path "projects.db", a
    // database in the working directory.
    if (folders.app_data.empty())
        return std::unexpected(std::string("Failed to resolve app data dir: no application data folder is known"));
    // A full disk or a read-only data folder is said as such: it is the reason every save then fails.
    return map_error(open_and_configure(folders), [&](std::string error) {
        return sqlite::with_folder_reason(std::move(error), folders.app_data / kDatabaseFile);
    });
}

// Replaces the NORMAL set on opening, under which a WAL commit does not wait for the disk. SQLite
// refuses to change this inside a transaction, so call it before one begins.
Status sync_every_commit(const sqlite::Connection& db) {
    return db.exec("PRAGMA synchronous = 'FULL'");
}

Result<sqlite::Connection> open_projects_db(const StoreFolders& folders) {
    auto db = TRY(open_projects_file(folders));
    TRY(ensure_projects_schema(db));
    return db;
}

Result<sqlite::Connection> open_projects_db_to_read(const StoreFolders& folders) {
    auto usual = open_projects_db(folders);
    // Without a folder there is no path to fall back to, so the first error stands. A failed
    // schema step goes on to the fallback just as a failed open does.
    if (usual || folders.app_data.empty())
        return usual;
    return sqlite::or_open_to_read(std::move(usual), folders.app_data / kDatabaseFile, kLogTarget);
}

}  // namespace commands::project_state
