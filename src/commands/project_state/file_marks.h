// Whether a rooted project's project.json is known to hold its last save. A save (or an update of a few
// of its values) marks its row in the same transaction as the row itself, and takes the mark away only
// once its file carries the row; one whose file could not be written (a folder or file the user cannot
// write, a full disk, a run ended before the rename) leaves the mark, and the project then reads back
// from its row: never an earlier save's canvas under the row's newer name, nor an older viewport. A row
// without a mark (saved before marks were kept, or imported from its folder) reads its canvas from the
// file, as ever. project.json itself keeps its form.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"

namespace commands::project_state {

// Inside the writer's transaction; returns its own token, which only that writer's confirm matches.
Result<std::int64_t> mark_file_unconfirmed(const sqlite::Connection& db, std::string_view project_id);

// The writer's file is in place: its mark goes, unless a later writer has marked the row since. A
// failure is only logged (the project then goes on reading from its row, which holds the same save).
void confirm_file(const sqlite::Connection& db, std::string_view project_id, std::int64_t token);

Result<bool> file_unconfirmed(const sqlite::Connection& db, std::string_view project_id);

// Inside the delete's transaction.
Status forget_file_mark(const sqlite::Connection& db, std::string_view project_id);

}  // namespace commands::project_state
