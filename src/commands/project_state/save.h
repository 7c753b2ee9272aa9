// Saving a whole project and deleting one, each in one transaction of the project database.
#pragma once

#include <string_view>

#include "commands/project_state/record.h"
#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::project_state {

// Inserts or replaces the row. Without a root path the project's image references are replaced in
// the same transaction and the shared image folder is cleaned afterwards; with one, project.json in
// root_path/id (or the file its link leads to) is replaced with the row, whole or not at all, or written
// in place where its folder takes no new file. When that folder or file cannot be written the row is
// saved all the same, marked so that it reads back as this save, and the failure is returned. A save
// whose row fails leaves the files as they were: the folders it made (the project's, and the missing
// parents of its root) go again while empty.
Status upsert_project_record(const StoreFolders& folders, const ProjectRecord& record);

// Deletes the row, and for a project without a root path its image references, then cleans the
// shared image folder. A project folder is never touched here.
Status delete_project_record(const StoreFolders& folders, std::string_view project_id);

}  // namespace commands::project_state
