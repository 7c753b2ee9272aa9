// A project's own file, project.json in root_path/id, kept in step with its row. A save writes the new
// file in full beside the old one before its database commit and puts it in place by a rename after it,
// so a run ended between the two leaves the saved file whole beside the old one; whoever reads or writes
// the project's file next settles that first, and the project reads back as one save, never a mix.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "commands/project_state/record.h"
#include "core/result.h"

namespace commands::project_state {

// The project's committed row, loaded only when there is something to settle; nothing when it has none.
using CommittedRow = std::function<Result<std::optional<ProjectRecord>>()>;

// Puts in place a project.json that an earlier run wrote in full beside `file` and that holds exactly
// the committed row: its save committed and the run ended before the rename. The earlier runs' other
// leftovers belong to saves that never committed, and go. Returns the file that holds the project's
// canvas now: `file`, or the saved leftover when it could not be put in place.
std::filesystem::path settle_project_file(const std::filesystem::path& file, const CommittedRow& committed_row);

// Removes project.json when a save could not replace it, so that the project reads back as the saved
// row rather than an earlier save's canvas under the row's new name. A folder under that name stays (it
// fails the read instead).
void withdraw_project_file(const std::filesystem::path& file);

}  // namespace commands::project_state
