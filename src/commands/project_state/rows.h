// Moving projects between records and rows of `projects`, in the order of the column lists.
#pragma once

#include <optional>
#include <string_view>

#include "commands/project_state/record.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace commands::project_state {

// Binds ?1..?15 to the record's fields in column order.
Status bind_project_row(sqlite::Statement& statement, const ProjectRecord& record);
// Reads columns 0..14 (a full record) or 0..10 (a summary). A value of another storage class than
// its column's, or NULL in a required column, is an error.
Result<ProjectRecord> read_project_row(const sqlite::Statement& statement);
Result<ProjectSummary> read_summary_row(const sqlite::Statement& statement);

// The project's row as a record, or nothing when no row has the id. Errors carry the texts of reading
// one project ("Failed to prepare get project query: ", "Failed to load project: ").
Result<std::optional<ProjectRecord>> load_project_row(const sqlite::Connection& db, std::string_view project_id);

}  // namespace commands::project_state
