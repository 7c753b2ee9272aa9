#include "commands/project_state/read.h"

#include <fmt/format.h>

#include <filesystem>

#include "commands/project_state/database.h"
#include "commands/project_state/file_marks.h"
#include "commands/project_state/project_file.h"
#include "commands/project_state/rows.h"
#include "core/path_component.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

// Takes the four canvas texts from the project's own file, when it has one.
Status overlay_project_file(ProjectRecord& record, const fs::path& file) {
    if (!metadata_readable(file))
        return {};  // no file (or no folder): the row's copy stands
    auto text = TRY(map_error(read_project_file(file), prefix("Failed to read custom project file: ")));
    auto stored = TRY(map_error(deserialize_project_record(text), prefix("Failed to parse custom project JSON: ")));
    record.nodes_json = std::move(stored.nodes_json);
    record.edges_json = std::move(stored.edges_json);
    record.viewport_json = std::move(stored.viewport_json);
    record.history_json = std::move(stored.history_json);
    return {};
}

}  // namespace

Result<std::optional<ProjectRecord>> get_project_record(const StoreFolders& folders, std::string_view project_id) {
    auto db = TRY(open_projects_db_to_read(folders));
    auto record = TRY(load_project_row(db, project_id));
    if (!record || !record->has_root_path())
        return record;
    TRY(check_path_component("project id", record->id));
    const fs::path folder = fs::path(*record->root_path) / record->id;
    const fs::path file = folder / "project.json";
    // With the folder's lock no save of the project stands between its commit and its file, so the row
    // and its mark, read again now, go with the file. A save that committed but was ended before its file
    // went in place is completed first.
    const auto lock = ProjectFolderLock::take(folder);
    if (lock.state() == ProjectFolderLock::State::Held)
        settle_project_file(file, [&] { return load_project_row(db, project_id); });
    record = TRY(load_project_row(db, project_id));
    if (!record || !record->has_root_path() || fs::path(*record->root_path) / record->id != folder)
        return record;
    // A file not known to hold the last save (or one whose writer is still at it) gives way to the row.
    const bool unconfirmed = TRY(map_error(file_unconfirmed(db, project_id), prefix("Failed to load project: ")));
    if (unconfirmed || lock.state() == ProjectFolderLock::State::Busy)
        return record;
    TRY(overlay_project_file(*record, file));
    return record;
}

Result<std::vector<ProjectSummary>> list_project_summaries(const StoreFolders& folders) {
    auto db = TRY(open_projects_db_to_read(folders));
    // A row with a large canvas fills a page of its own, and the listing reads each such page once: a few
    // cached pages are enough, recycled, where the default cache would take megabytes of fresh memory on
    // every listing.
    TRY(map_error(db.exec("PRAGMA cache_size = 16"), prefix("Failed to prepare list summaries query: ")));
    static const std::string sql = fmt::format("SELECT {} FROM projects ORDER BY updated_at DESC", kSummaryColumns);
    auto query = TRY(map_error(db.prepare(sql), prefix("Failed to prepare list summaries query: ")));
    std::vector<ProjectSummary> summaries;
    while (TRY(map_error(query.step(), prefix("Failed to decode summary row: ")))) {
        summaries.push_back(TRY(map_error(read_summary_row(query), prefix("Failed to decode summary row: "))));
    }
    return summaries;
}

}  // namespace commands::project_state
