#include "commands/project_state/update.h"

#include <fmt/format.h>

#include <filesystem>

#include "commands/project_state/database.h"
#include "commands/project_state/file_marks.h"
#include "commands/project_state/project_file.h"
#include "commands/project_state/rows.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log.h"
#include "core/path_component.h"
#include "core/path_text.h"
#include "core/text.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

constexpr SyncWarnings kMetaWarnings{
    "project.json 读取失败，跳过元信息同步: {}",
    "project.json 序列化失败，跳过元信息同步: {}",
    "project.json 元信息同步失败（数据库已更新）: {}",
};
constexpr SyncWarnings kScriptWarnings{
    "project.json 读取失败，跳过剧本绑定同步: {}",
    "project.json 序列化失败，跳过剧本绑定同步: {}",
    "project.json 剧本绑定同步失败（数据库已更新）: {}",
};
constexpr SyncWarnings kComicWarnings{
    "project.json 读取失败，跳过漫画绑定同步: {}",
    "project.json 序列化失败，跳过漫画绑定同步: {}",
    "project.json 漫画绑定同步失败（数据库已更新）: {}",
};
constexpr SyncWarnings kViewportWarnings{
    "project.json 读取失败，跳过视口同步: {}",
    "project.json 序列化失败，跳过视口同步: {}",
    "project.json 视口同步失败（数据库已更新）: {}",
};

void warn(const char* format, const std::string& error) {
    LOG_WARN(kLogTarget, "{}", fmt::format(fmt::runtime(format), error));
}

FileLeftBehind left_behind(const fs::path& file, FileLeftBehind::Why why, std::string detail) {
    return {text::path_text(file), why, std::move(detail)};
}

// The row's root path; a missing row or NULL means none.
Result<std::optional<std::string>> read_root_path(const sqlite::Connection& db, std::string_view project_id) {
    auto query = TRY(map_error(db.prepare("SELECT root_path FROM projects WHERE id = ?1"),
                               prefix("Failed to read project root_path: ")));
    TRY(map_error(query.bind(1, project_id), prefix("Failed to read project root_path: ")));
    if (!TRY(map_error(query.step(), prefix("Failed to read project root_path: "))))
        return std::optional<std::string>{};
    return map_error(query.column_optional_text(0), prefix("Failed to read project root_path: "));
}

struct Update {
    const char* sql;  // values bound from ?1, the project id last
    std::vector<std::optional<std::string>> values;
    std::optional<std::int64_t> updated_at;  // bound after the texts when present
    const char* failure;
    JsonMembers members;
    const SyncWarnings* warnings;
};

Status run_statement(const sqlite::Connection& db, std::string_view project_id, const Update& update) {
    auto statement = TRY(map_error(db.prepare(update.sql), prefix(update.failure)));
    int index = 1;
    for (const auto& value : update.values)
        TRY(map_error(statement.bind(index++, value), prefix(update.failure)));
    if (update.updated_at)
        TRY(map_error(statement.bind(index++, *update.updated_at), prefix(update.failure)));
    TRY(map_error(statement.bind(index, project_id), prefix(update.failure)));
    return map_error(statement.run(), prefix(update.failure));
}

// The mark of one update, and the row as it now stands when its file already lagged behind it and must
// take it whole.
struct MarkedChange {
    std::int64_t token = 0;
    std::optional<ProjectRecord> lagging_row;
};

// The row and a mark saying that its file does not carry the change yet, committed together, so that a
// run ended before the file is written reads back from the row too. A row already marked (an earlier
// save or update could not write its file) stays marked until its file is written whole.
Result<std::optional<MarkedChange>> change_and_mark(const sqlite::Connection& db, std::string_view project_id,
                                                    const Update& update) {
    auto transaction = TRY(map_error(sqlite::Transaction::begin(db), prefix(update.failure)));
    TRY(run_statement(db, project_id, update));
    if (db.changes() == 0)
        return std::optional<MarkedChange>{};  // no row (deleted meanwhile): nothing to mark
    MarkedChange change;
    if (TRY(map_error(file_unconfirmed(db, project_id), prefix(update.failure))))
        change.lagging_row = TRY(map_error(load_project_row(db, project_id), prefix(update.failure)));
    change.token = TRY(map_error(mark_file_unconfirmed(db, project_id), prefix(update.failure)));
    TRY(map_error(transaction.commit(), prefix(update.failure)));
    return change;
}

// project.json as a generic value; the error is the file system's or the JSON reader's text.
Result<json::Value> read_json_file(const fs::path& file) {
    auto text = TRY(read_project_file(file));
    return json::parse(text);
}

// The text of a file that lagged behind its row, brought up to the row whole: the row's fields are set
// into the file's object, so that the members the record does not define stay, as in any update. A file
// with no object to keep them from (none, unreadable, not JSON, another value) is written as a save
// writes it.
std::string row_carried_into(const fs::path& file, const ProjectRecord& row) {
    auto value = read_json_file(file);
    auto fields = json::parse(serialize_project_record(row));
    if (!value || !value->is_object() || !fields)
        return serialize_project_json(row);
    for (auto& [key, field] : fields->items())
        (*value)[key] = std::move(field);
    return json::to_pretty(*value);
}

UpdateOutcome run_update(const StoreFolders& folders, std::string_view project_id, const Update& update) {
    auto db = TRY(open_projects_db(folders));
    const auto root_path = TRY(read_root_path(db, project_id));
    if (!root_path) {
        TRY(run_statement(db, project_id, update));
        return std::nullopt;
    }

    // The id names the project's folder under its root path; refuse one that could leave it before
    // the row or the file is touched.
    TRY(check_path_component("project id", project_id));
    // Held until the file is written: no other process's save crosses this one's.
    const fs::path folder = fs::path(*root_path) / fs::path(project_id);
    const auto lock = ProjectFolderLock::take(folder);
    // A save ended before its project.json went in place is completed before the row moves on from it.
    if (lock.state() == ProjectFolderLock::State::Held)
        settle_project_file(folder / "project.json", [&] { return load_project_row(db, project_id); });

    // The file follows the commit, which is on the disk first.
    TRY(map_error(sync_every_commit(db), prefix(update.failure)));
    const auto change = TRY(change_and_mark(db, project_id, update));
    if (!change)
        return std::nullopt;
    // The file's failures do not undo the change, which the row holds: they are logged and said in the
    // reply. The mark, left in place, makes the project read back from its row, never the file's older
    // values. It goes once the file carries the row.
    const fs::path file = folder / "project.json";
    std::optional<FileLeftBehind> left;
    if (lock.state() == ProjectFolderLock::State::Busy) {
        warn(update.warnings->write, folder_busy_text());
        left = left_behind(file, FileLeftBehind::Why::Unwritten, folder_busy_text());
    } else if (change->lagging_row) {
        auto written = write_project_file(file, row_carried_into(file, *change->lagging_row));
        if (!written) {
            warn(update.warnings->write, written.error());
            left = left_behind(file, FileLeftBehind::Why::Unwritten, written.error());
        }
    } else {
        left = sync_project_json_fields(*root_path, project_id, update.members, *update.warnings);
    }
    if (!left || left->why != FileLeftBehind::Why::Unwritten)
        confirm_file(db, project_id, change->token);
    return left;
}

}  // namespace

std::pair<std::optional<std::string>, std::optional<std::string>> binding_pair(const std::optional<std::string>& name,
                                                                               const std::optional<std::string>& dir) {
    if (!name || !dir || text::trim(*name).empty() || text::trim(*dir).empty())
        return {std::nullopt, std::nullopt};
    return {name, dir};
}

std::string to_json_text(const FileLeftBehind& left) {
    json::Value reply = json::Value::object();
    reply["fileNotUpdated"] = left.file;
    reply["why"] = left.why == FileLeftBehind::Why::Damaged ? "damaged" : "unwritten";
    reply["detail"] = left.detail;
    return json::to_compact(reply);
}

std::optional<FileLeftBehind> sync_project_json_fields(std::string_view root_path, std::string_view project_id,
                                                       const JsonMembers& members, const SyncWarnings& warnings) {
    const fs::path file = fs::path(root_path) / fs::path(project_id) / "project.json";
    if (!metadata_readable(file))
        return std::nullopt;
    // A file that cannot be read or parsed is left as it is: it holds no older values a read could take.
    auto value = read_json_file(file);
    if (!value) {
        warn(warnings.read, value.error());
        return left_behind(file, FileLeftBehind::Why::Damaged, value.error());
    }
    if (value->is_object()) {
        for (const auto& [key, member] : members)
            (*value)[key] = member ? json::Value(*member) : json::Value(nullptr);
    }
    // The generic writer cannot fail on a parsed value (its texts are valid UTF-8), so the serialise
    // warning has nothing to report here.
    if (auto written = write_project_file(file, json::to_pretty(*value)); !written) {
        warn(warnings.write, written.error());
        return left_behind(file, FileLeftBehind::Why::Unwritten, written.error());
    }
    return std::nullopt;
}

UpdateOutcome update_project_meta_record(const StoreFolders& folders, std::string_view project_id,
                                         const std::string& name, const std::optional<std::string>& category,
                                         std::int64_t updated_at) {
    return run_update(folders, project_id,
                      {"UPDATE projects SET name = ?1, category = ?2, updated_at = ?3 WHERE id = ?4",
                       {name, category},
                       updated_at,
                       "Failed to update project meta: ",
                       {{"name", name}, {"category", category}},
                       &kMetaWarnings});
}

UpdateOutcome update_project_script_binding(const StoreFolders& folders, std::string_view project_id,
                                            const std::optional<std::string>& script_project_name,
                                            const std::optional<std::string>& script_project_dir) {
    auto [name, dir] = binding_pair(script_project_name, script_project_dir);
    return run_update(folders, project_id,
                      {"UPDATE projects SET script_project_name = ?1, script_project_dir = ?2 WHERE id = ?3",
                       {name, dir},
                       std::nullopt,
                       "Failed to update project script binding: ",
                       {{"scriptProjectName", name}, {"scriptProjectDir", dir}},
                       &kScriptWarnings});
}

UpdateOutcome update_project_comic_binding(const StoreFolders& folders, std::string_view project_id,
                                           const std::optional<std::string>& comic_project_name,
                                           const std::optional<std::string>& comic_project_dir) {
    auto [name, dir] = binding_pair(comic_project_name, comic_project_dir);
    return run_update(folders, project_id,
                      {"UPDATE projects SET comic_project_name = ?1, comic_project_dir = ?2 WHERE id = ?3",
                       {name, dir},
                       std::nullopt,
                       "Failed to update project comic binding: ",
                       {{"comicProjectName", name}, {"comicProjectDir", dir}},
                       &kComicWarnings});
}

UpdateOutcome update_project_viewport_record(const StoreFolders& folders, std::string_view project_id,
                                             const std::string& viewport_json) {
    return run_update(folders, project_id,
                      {"UPDATE projects SET viewport_json = ?1 WHERE id = ?2",
                       {viewport_json},
                       std::nullopt,
                       "Failed to update project viewport: ",
                       {{"viewportJson", viewport_json}},
                       &kViewportWarnings});
}

}  // namespace commands::project_state
