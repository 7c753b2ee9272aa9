// Reading one project back in full, and listing every project without its canvas texts.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "commands/project_state/record.h"
#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::project_state {

// The project, or nothing when no row has the id. For a project with a root path the four canvas
// texts come from root_path/id/project.json when that file exists and is not known to lag behind the
// row's last save (file_marks.h); everything else from the row.
Result<std::optional<ProjectRecord>> get_project_record(const StoreFolders& folders, std::string_view project_id);

// Every project, most recently updated first; summaries come from the rows alone.
Result<std::vector<ProjectSummary>> list_project_summaries(const StoreFolders& folders);

}  // namespace commands::project_state
