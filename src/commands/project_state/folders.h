// Project folders: the default root folder (beside the executable, else in the application's data
// folder), creating and removing one project's folder, and importing every project found in a root folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/project_state/record.h"
#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::project_state {

// The folder "data" beside the executable when that folder can be written there (created when
// missing) and its name is UTF-8; else, as for a copy installed where users cannot write, "data" in the
// application's data folder. Safe to call from several threads at once.
Result<std::filesystem::path> default_data_dir(const StoreFolders& folders);

// Every place default_data_dir can have chosen, in its order, for a reader looking for what was stored
// there: nothing is created or tested.
std::vector<std::filesystem::path> default_data_dir_candidates(const StoreFolders& folders);

// default_data_dir as "/"-separated text.
Result<std::string> get_default_project_dir(const StoreFolders& folders);

// Creates root_path/project_id/images with every missing parent.
Status init_custom_project_directory(std::string_view root_path, std::string_view project_id);

// Removes root_path/project_id with all its content, when it exists. Never anything outside it.
Status delete_custom_project_directory(std::string_view root_path, std::string_view project_id);

// A folder holding a project.json, or one that could not be looked into, that an import passed over, and why.
struct SkippedFolder {
    enum class Why {
        Unopened,    // "unopened": the folder cannot be looked into (its project.json cannot even be found)
        Unreadable,  // "unreadable": the file cannot be read
        Damaged,     // "damaged": it holds no project record, or one whose id cannot name its folder
    };
    std::string folder;
    Why why = Why::Damaged;
    std::string detail;  // the system's or the JSON reader's text
};

struct ImportOutcome {
    std::vector<ProjectSummary> imported;  // in the order of import
    std::vector<SkippedFolder> skipped;
};

// The reply that names the skipped folders too: {"imported": [summaries], "skipped": [{"folder", "why",
// "detail"}]}. The command gives it when asked to (its flag `reportSkipped`); otherwise it replies the
// imported summaries alone.
std::string to_json_text(const ImportOutcome& outcome);

// Enters every project of root_path/*/project.json whose id the database does not hold yet, with
// root_path as its root path and the time of the import as its update time. Folders without a
// project.json are not projects; those whose file does not read, and those that cannot be looked into,
// are passed over and named.
Result<ImportOutcome> import_project_from_directory(const StoreFolders& folders, const std::string& root_path);

}  // namespace commands::project_state
