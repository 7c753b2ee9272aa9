/*
 * Converts projects between ProjectRecord and the rows of `projects`, relying on one fixed column
 * order. A save binds a record into the upsert that save.cpp builds from kProjectColumns, and
 * load_project_row selects the same list and reads it back by position. Reordering or adding a
 * column therefore means changing the list, the binder and the readers together.
 */
#include "commands/project_state/rows.h"

#include <fmt/format.h>

#include "commands/project_state/database.h"

namespace commands::project_state {

// Parameters count from 1 and result columns from 0, so a field bound at ?n is read from column n
// - 1: nodes_json goes in at ?12 and comes back from column 11. The first failed bind returns at
// once, leaving the later parameters unset, so the statement must not be run after an error.
Status bind_project_row(sqlite::Statement& statement, const ProjectRecord& record) {
    TRY(statement.bind(1, std::string_view(record.id)));
    TRY(statement.bind(2, std::string_view(record.name)));
    TRY(statement.bind(3, record.created_at));
    TRY(statement.bind(4, record.updated_at));
    TRY(statement.bind(5, record.node_count));
    TRY(statement.bind(6, record.root_path));
    TRY(statement.bind(7, record.category));
    TRY(statement.bind(8, record.script_project_name));
    TRY(statement.bind(9, record.script_project_dir));
    TRY(statement.bind(10, record.comic_project_name));
    TRY(statement.bind(11, record.comic_project_dir));
    TRY(statement.bind(12, std::string_view(record.nodes_json)));
    TRY(statement.bind(13, std::string_view(record.edges_json)));
    TRY(statement.bind(14, std::string_view(record.viewport_json)));
    TRY(statement.bind(15, std::string_view(record.history_json)));
    return {};
}

// Touches only the first eleven columns, so it serves a full project row as well as a shorter
// summary query.
Result<ProjectSummary> read_summary_row(const sqlite::Statement& row) {
    ProjectSummary summary;
    summary.id = TRY(row.column_text(0));
    summary.name = TRY(row.column_text(1));
    summary.created_at = TRY(row.column_i64(2));
    summary.updated_at = TRY(row.column_i64(3));
    summary.node_count = TRY(row.column_i64(4));
    summary.root_path = TRY(row.column_optional_text(5));
    summary.category = TRY(row.column_optional_text(6));
    summary.script_project_name = TRY(row.column_optional_text(7));
    summary.script_project_dir = TRY(row.column_optional_text(8));
    summary.comic_project_name = TRY(row.column_optional_text(9));
    summary.comic_project_dir = TRY(row.column_optional_text(10));
    return summary;
}

Result<ProjectRecord> read_project_row(const sqlite::Statement& row) {
    // Sharing the summary reader keeps positions 0 to 10 defined in one place.
    auto summary = TRY(read_summary_row(row));
    ProjectRecord record;
    record.id = std::move(summary.id);
    record.name = std::move(summary.name);
    record.created_at = summary.created_at;
    record.updated_at = summary.updated_at;
    record.node_count = summary.node_count;
    record.root_path = std::move(summary.root_path);
    record.category = std::move(summary.category);
    record.script_project_name = std::move(summary.script_project_name);
    record.script_project_dir = std::move(summary.script_project_dir);
    record.comic_project_name = std::move(summary.comic_project_name);
    record.comic_project_dir = std::move(summary.comic_project_dir);
    record.nodes_json = TRY(row.column_text(11));
    record.edges_json = TRY(row.column_text(12));
    record.viewport_json = TRY(row.column_text(13));
    record.history_json = TRY(row.column_text(14));
    return record;
}

Result<std::optional<ProjectRecord>> load_project_row(const sqlite::Connection& db, std::string_view project_id) {
    // Built on the first call and reused afterwards, since the column list does not change.
    static const std::string sql = fmt::format("SELECT {} FROM projects WHERE id = ?1 LIMIT 1", kProjectColumns);
    auto query = TRY(map_error(db.prepare(sql), prefix("Failed to prepare get project query: ")));
    TRY(map_error(query.bind(1, project_id), prefix("Failed to load project: ")));
    // No matching row is a successful, empty result, which callers must tell apart from an error.
    if (!TRY(map_error(query.step(), prefix("Failed to load project: "))))
        return std::optional<ProjectRecord>{};
    return TRY(map_error(read_project_row(query), prefix("Failed to load project: ")));
}

}  // namespace commands::project_state
