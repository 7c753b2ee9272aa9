/*
 * Keeps asset records in the `assets` table of projects.db, the database that also holds the
 * projects. Each operation opens its own connection, so no state is shared between calls. Writers
 * go through open_assets_db, which creates the table, while readers may end up with a read-only
 * connection and so check that the table exists. Each step adds its own failure text to the error
 * it passes on.
 */
#include "commands/assets/table.h"

#include <fmt/format.h>

#include "commands/assets/log_target.h"

namespace commands::assets {
namespace {

// Run at every writable open, so each statement must do nothing when its table or index already
// exists. A changed column here would not alter a table made earlier.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS assets (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    type TEXT NOT NULL,
    name TEXT NOT NULL,
    data_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_assets_project_id ON assets(project_id);
CREATE INDEX IF NOT EXISTS idx_assets_updated_at ON assets(updated_at DESC);
)sql";

// The order is a contract with read_row, which reads these columns by position, 0 to 6.
constexpr const char* kColumns = "id, project_id, type, name, data_json, created_at, updated_at";

// A record with a known id replaces all other columns, created_at included, so the writer must
// pass the original creation time to keep it. `excluded` is SQLite's name for the row that could
// not be inserted.
constexpr const char* kUpsert =
    "INSERT INTO assets (id, project_id, type, name, data_json, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "project_id = excluded.project_id,\n"
    "type = excluded.type,\n"
    "name = excluded.name,\n"
    "data_json = excluded.data_json,\n"
    "created_at = excluded.created_at,\n"
    "updated_at = excluded.updated_at";

// The first column that cannot be read as its type fails the whole row, so a half-filled record is
// never returned.
Result<AssetRecord> read_row(const sqlite::Statement& row) {
    AssetRecord asset;
    asset.id = TRY(row.column_text(0));
    asset.project_id = TRY(row.column_text(1));
    asset.type = TRY(row.column_text(2));
    asset.name = TRY(row.column_text(3));
    asset.data_json = TRY(row.column_text(4));
    asset.created_at = TRY(row.column_i64(5));
    asset.updated_at = TRY(row.column_i64(6));
    return asset;
}

// Parameters count from 1 where result columns count from 0: `name` is bound as 4 here and read as
// 3 in read_row. The order must follow the VALUES list of kUpsert.
Status bind_row(sqlite::Statement& statement, const AssetRecord& asset) {
    TRY(statement.bind(1, std::string_view(asset.id)));
    TRY(statement.bind(2, std::string_view(asset.project_id)));
    TRY(statement.bind(3, std::string_view(asset.type)));
    TRY(statement.bind(4, std::string_view(asset.name)));
    TRY(statement.bind(5, std::string_view(asset.data_json)));
    TRY(statement.bind(6, asset.created_at));
    return statement.bind(7, asset.updated_at);
}

// One statement with one bound text, run to its end.
Status run_with_text(const StoreFolders& folders, const char* sql, std::string_view value, const char* failure) {
    // The writable open creates a missing table first, so a deletion from a new store does not
    // fail for want of one.
    auto db = TRY(open_assets_db(folders));
    auto statement = TRY(map_error(db.prepare(sql), prefix(failure)));
    TRY(map_error(statement.bind(1, value), prefix(failure)));
    return map_error(statement.run(), prefix(failure));
}

}  // namespace

Result<std::filesystem::path> app_data_dir(const StoreFolders& folders) {
    // An empty path would otherwise make "projects.db" relative to the working directory.
    if (folders.app_data.empty())
        return std::unexpected(std::string("Failed to resolve app data dir: no application data folder is known"));
    return folders.app_data;
}

Result<std::filesystem::path> projects_db_path(const StoreFolders& folders) {
    return TRY(app_data_dir(folders)) / "projects.db";
}

Result<sqlite::Connection> open_assets_db(const StoreFolders& folders) {
    auto path = TRY(projects_db_path(folders));
    auto db = TRY(map_error(sqlite::Connection::open(path), prefix("Failed to open SQLite DB: ")));
    // In WAL mode readers can go on while another connection writes. The mode is stored in the
    // database file.
    TRY(map_error(db.exec("PRAGMA journal_mode = 'WAL'"), prefix("Failed to set journal_mode=WAL: ")));
    // Unlike the journal mode, this setting belongs to the connection and has to be made at each
    // open. With WAL it avoids a sync at every commit; a power cut may lose the latest commits but
    // does not corrupt the database.
    TRY(map_error(db.exec("PRAGMA synchronous = 'NORMAL'"), prefix("Failed to set synchronous=NORMAL: ")));
    TRY(map_error(db.exec(kSchema), prefix("Failed to initialize assets table: ")));
    return db;
}

Result<sqlite::Connection> open_assets_db_to_read(const StoreFolders& folders) {
    auto usual = open_assets_db(folders);
    // With no data folder there is no file to fall back to, so the first error is returned as it
    // is.
    if (usual || folders.app_data.empty())
        return usual;
    return sqlite::or_open_to_read(std::move(usual), folders.app_data / "projects.db", kLogTarget);
}

Status upsert_asset(const StoreFolders& folders, const AssetRecord& asset) {
    auto db = TRY(open_assets_db(folders));
    constexpr const char* failure = "Failed to upsert asset: ";
    auto statement = TRY(map_error(db.prepare(kUpsert), prefix(failure)));
    TRY(map_error(bind_row(statement, asset), prefix(failure)));
    return map_error(statement.run(), prefix(failure));
}

Result<std::vector<AssetRecord>> list_project_assets(const StoreFolders& folders, std::string_view project_id) {
    auto db = TRY(open_assets_db_to_read(folders));
    // A connection opened only to read has not run kSchema, so the table may be missing; that
    // means no assets, not an error.
    if (!TRY(map_error(db.has_table("assets"), prefix("Failed to prepare list assets query: "))))
        return std::vector<AssetRecord>{};
    // Only the fixed column list is formatted into the SQL; the project id is bound as a value.
    auto query = TRY(map_error(
        db.prepare(fmt::format("SELECT {} FROM assets WHERE project_id = ?1 ORDER BY updated_at DESC", kColumns)),
        prefix("Failed to prepare list assets query: ")));
    TRY(map_error(query.bind(1, project_id), prefix("Failed to query assets: ")));
    std::vector<AssetRecord> assets;
    // Any failing step or unreadable row ends the call with an error, and the rows gathered so far
    // are dropped.
    while (TRY(map_error(query.step(), prefix("Failed to decode asset row: "))))
        assets.push_back(TRY(map_error(read_row(query), prefix("Failed to decode asset row: "))));
    return assets;
}

Result<std::optional<AssetRecord>> get_asset(const StoreFolders& folders, std::string_view asset_id) {
    auto db = TRY(open_assets_db_to_read(folders));
    if (!TRY(map_error(db.has_table("assets"), prefix("Failed to prepare get asset query: "))))
        return std::nullopt;
    auto query = TRY(map_error(db.prepare(fmt::format("SELECT {} FROM assets WHERE id = ?1 LIMIT 1", kColumns)),
                               prefix("Failed to prepare get asset query: ")));
    constexpr const char* failure = "Failed to load asset: ";
    TRY(map_error(query.bind(1, asset_id), prefix(failure)));
    // No row for this id is a successful empty result, distinct from a failed query.
    if (!TRY(map_error(query.step(), prefix(failure))))
        return std::nullopt;
    return TRY(map_error(read_row(query), prefix(failure)));
}

Status delete_asset(const StoreFolders& folders, std::string_view asset_id) {
    return run_with_text(folders, "DELETE FROM assets WHERE id = ?1", asset_id, "Failed to delete asset: ");
}

Status delete_project_assets(const StoreFolders& folders, std::string_view project_id) {
    // Only table rows go; the stored media files are not touched. In SQLite a DELETE that matches
    // no row succeeds.
    return run_with_text(folders, "DELETE FROM assets WHERE project_id = ?1", project_id,
                         "Failed to delete project assets: ");
}

}  // namespace commands::assets
