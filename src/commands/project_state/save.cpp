#include "commands/project_state/save.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <span>

#include "commands/project_state/database.h"
#include "commands/project_state/image_refs.h"
#include "commands/project_state/rows.h"
#include "core/atomic_file.h"
#include "core/os_error.h"
#include "core/path_component.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

// INSERT ... ON CONFLICT(id) DO UPDATE SET every other column = excluded.column.
const std::string& upsert_sql() {
    static const std::string sql = [] {
        std::string assignments;
        std::string_view rest = kProjectColumns.substr(kProjectColumns.find(", ") + 2);  // all but id
        while (!rest.empty()) {
            auto comma = rest.find(", ");
            auto column = rest.substr(0, comma);
            if (!assignments.empty())
                assignments += ",\n    ";
            assignments += fmt::format("{0} = excluded.{0}", column);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        }
        return fmt::format(
            "INSERT INTO projects ({})\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)\n"
            "ON CONFLICT(id) DO UPDATE SET\n    {}",
            kProjectColumns, assignments);
    }();
    return sql;
}

Status write_row_and_refs(const sqlite::Connection& db, const ProjectRecord& record, const ReferenceSet& refs) {
    auto upsert = TRY(map_error(db.prepare(upsert_sql()), prefix("Failed to upsert project: ")));
    TRY(map_error(bind_project_row(upsert, record), prefix("Failed to upsert project: ")));
    TRY(map_error(upsert.run(), prefix("Failed to upsert project: ")));
    if (record.has_root_path())
        return {};

    auto clear = TRY(map_error(db.prepare("DELETE FROM project_image_refs WHERE project_id = ?1"),
                               prefix("Failed to clear project image refs: ")));
    TRY(map_error(clear.bind(1, std::string_view(record.id)), prefix("Failed to clear project image refs: ")));
    TRY(map_error(clear.run(), prefix("Failed to clear project image refs: ")));

    auto insert =
        TRY(map_error(db.prepare("INSERT OR IGNORE INTO project_image_refs (project_id, path) VALUES (?1, ?2)"),
                      prefix("Failed to upsert project image ref: ")));
    for (const auto& ref : refs) {
        insert.reset();
        TRY(map_error(insert.bind(1, std::string_view(record.id)), prefix("Failed to upsert project image ref: ")));
        TRY(map_error(insert.bind(2, std::string_view(ref)), prefix("Failed to upsert project image ref: ")));
        TRY(map_error(insert.run(), prefix("Failed to upsert project image ref: ")));
    }
    return {};
}

// The project's folder and its new project.json, written and synced beside the old one; it replaces the
// old one only when committed. Stale temporaries of earlier runs go first.
Result<PreparedReplacement> prepare_project_file(const ProjectRecord& record) {
    const fs::path folder = fs::path(*record.root_path) / record.id;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected("Failed to create project directory: " + os_error_text(ec));
    remove_stale_temporaries(folder / "project.json");
    const std::string text = serialize_project_json(record);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return map_error(PreparedReplacement::write(folder / "project.json", bytes),
                     prefix("Failed to write project.json: "));
}

// The root path of a row, or absent: a missing row or any failure to read it counts as no root path.
Result<std::optional<std::string>> row_root_path(const sqlite::Connection& db, std::string_view project_id) {
    auto query = TRY(map_error(db.prepare("SELECT root_path FROM projects WHERE id = ?1"),
                               prefix("Failed to prepare get root_path: ")));
    if (!query.bind(1, project_id))
        return std::optional<std::string>{};
    auto row = query.step();
    if (!row || !*row)
        return std::optional<std::string>{};
    auto root = query.column_optional_text(0);
    return root ? std::move(*root) : std::optional<std::string>{};
}

}  // namespace

Status upsert_project_record(const StoreFolders& folders, const ProjectRecord& record) {
    // The id names the project's folder under its root path: refuse anything that could leave it
    // before a single byte is written.
    if (record.has_root_path())
        TRY(check_path_component("project id", record.id));

    auto db = TRY(open_projects_db(folders));
    const ReferenceSet refs = collect_project_image_refs(record.nodes_json, record.history_json);
    // A save is whole or not at all: the new project.json is written in full before the commit, and put
    // in place by a rename after it. A failure before the commit leaves the row and the file as they were.
    std::optional<PreparedReplacement> project_file;
    {
        auto transaction = TRY(map_error(sqlite::Transaction::begin(db), prefix("Failed to begin transaction: ")));
        TRY(write_row_and_refs(db, record, refs));
        if (record.has_root_path())
            project_file.emplace(TRY(prepare_project_file(record)));
        TRY(map_error(transaction.commit(), prefix("Failed to commit upsert transaction: ")));
    }
    if (project_file)
        return map_error(project_file->commit(), prefix("Failed to write project.json: "));
    return cleanup_unreferenced_images(folders, db);
}

Status delete_project_record(const StoreFolders& folders, std::string_view project_id) {
    auto db = TRY(open_projects_db(folders));
    const auto root_path = TRY(row_root_path(db, project_id));
    {
        auto transaction =
            TRY(map_error(sqlite::Transaction::begin(db), prefix("Failed to begin delete transaction: ")));
        auto remove =
            TRY(map_error(db.prepare("DELETE FROM projects WHERE id = ?1"), prefix("Failed to delete project: ")));
        TRY(map_error(remove.bind(1, project_id), prefix("Failed to delete project: ")));
        TRY(map_error(remove.run(), prefix("Failed to delete project: ")));
        if (!root_path) {
            auto refs = TRY(map_error(db.prepare("DELETE FROM project_image_refs WHERE project_id = ?1"),
                                      prefix("Failed to delete project image refs: ")));
            TRY(map_error(refs.bind(1, project_id), prefix("Failed to delete project image refs: ")));
            TRY(map_error(refs.run(), prefix("Failed to delete project image refs: ")));
        }
        TRY(map_error(transaction.commit(), prefix("Failed to commit delete transaction: ")));
    }
    if (root_path)
        return {};
    return cleanup_unreferenced_images(folders, db);
}

}  // namespace commands::project_state
