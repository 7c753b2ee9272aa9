#include "commands/project_state/folders.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "commands/project_state/database.h"
#include "commands/project_state/rows.h"
#include "core/json/write.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/path_component.h"
#include "core/path_text.h"
#include "core/text.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

// Milliseconds since 1970 of the system clock; a clock before 1970 reads 0.
std::int64_t now_millis() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

// The project a folder holds; nothing when it holds none (not a folder, no project.json); the error
// when its file does not give one.
std::expected<std::optional<ProjectRecord>, SkippedFolder> read_project_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_directory(ec))  // follows links
        return std::nullopt;
    const fs::path file = entry.path() / "project.json";
    const auto skipped = [&](SkippedFolder::Why why, std::string detail) {
        LOG_WARN(kLogTarget, "skipping {} on import: {}", text::path_text(file), detail);
        return std::unexpected(SkippedFolder{text::path_text(entry.path()), why, std::move(detail)});
    };
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        // No project.json: no project. A folder that cannot be looked into may hold one, so it is named, as
        // is a file that is there but cannot be reached (a link that loops).
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        return skipped(error == EACCES ? SkippedFolder::Why::Unopened : SkippedFolder::Why::Unreadable,
                       os_error_text(error));
    }
    auto text = read_project_file(file);
    if (!text)
        return skipped(SkippedFolder::Why::Unreadable, text.error());
    auto record = deserialize_project_record(*text);
    if (!record)
        return skipped(SkippedFolder::Why::Damaged, record.error());
    // The id becomes the project's folder name under the root path; a record naming a folder
    // elsewhere is not taken in.
    if (auto safe = check_path_component("project id", record->id); !safe)
        return skipped(SkippedFolder::Why::Damaged, safe.error());
    return std::optional(std::move(*record));
}

// Why this process cannot create files in the folder; nothing when it can.
std::optional<std::string> unwritable(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return os_error_text(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return os_error_text(errno);
    return std::nullopt;
}

// Why the folder beside the program cannot hold the default project folder; nothing when it can (it
// is created then). The page names the files kept there, so a folder whose name it cannot carry is
// passed over before anything is made in it, as one that cannot be written is.
std::optional<std::string> unusable_beside(const fs::path& beside) {
    if (!text::is_valid_utf8(beside.native()))
        return std::string("its name is not UTF-8");
    std::error_code ec;
    fs::create_directories(beside, ec);
    return ec ? std::optional(os_error_text(ec)) : unwritable(beside);
}

bool project_exists(const sqlite::Connection& db, std::string_view id) {
    auto query = db.prepare("SELECT id FROM projects WHERE id = ?1");
    if (!query || !query->bind(1, id))
        return false;
    auto row = query->step();
    return row && *row;  // a failed test lets the insert try
}

std::string_view why_text(SkippedFolder::Why why) {
    switch (why) {
        case SkippedFolder::Why::Unopened:
            return "unopened";
        case SkippedFolder::Why::Unreadable:
            return "unreadable";
        case SkippedFolder::Why::Damaged:
            return "damaged";
    }
    return "damaged";
}

}  // namespace

Result<fs::path> default_data_dir(const StoreFolders& folders) {
    std::string beside_failure = "no executable folder is known";
    if (!folders.executable_dir.empty()) {
        const fs::path beside = folders.executable_dir / "data";
        auto refused = unusable_beside(beside);
        if (!refused)
            return beside;
        beside_failure = *refused;
        LOG_DEBUG(kLogTarget, "no data folder beside the executable ({}): {}", text::path_text(beside), beside_failure);
    }
    if (folders.app_data.empty())
        return std::unexpected("Failed to ensure data dir: " + beside_failure);
    const fs::path in_app_data = folders.app_data / "data";
    std::error_code ec;
    fs::create_directories(in_app_data, ec);
    if (ec)
        return std::unexpected("Failed to ensure data dir: " + os_error_text(ec));
    return in_app_data;
}

std::vector<fs::path> default_data_dir_candidates(const StoreFolders& folders) {
    std::vector<fs::path> candidates;
    if (!folders.executable_dir.empty())
        candidates.push_back(folders.executable_dir / "data");
    if (!folders.app_data.empty())
        candidates.push_back(folders.app_data / "data");
    return candidates;
}

Result<std::string> get_default_project_dir(const StoreFolders& folders) {
    auto data = TRY(default_data_dir(folders));
    // The page makes projects there: a folder it cannot name is refused, never turned into another.
    return text::page_path_text(data);
}

Status init_custom_project_directory(std::string_view root_path, std::string_view project_id) {
    TRY(check_path_component("project id", project_id));
    std::error_code ec;
    fs::create_directories(fs::path(root_path) / fs::path(project_id) / "images", ec);
    if (ec)
        return std::unexpected("Failed to create custom project directories: " + os_error_text(ec));
    return {};
}

Status delete_custom_project_directory(std::string_view root_path, std::string_view project_id) {
    // With one safe component the folder is a direct child of the root: the removal can never reach
    // the root itself or anything beside it (a link there is removed, not followed).
    TRY(check_path_component("project id", project_id));
    const fs::path folder = fs::path(root_path) / fs::path(project_id);
    if (!metadata_readable(folder))
        return {};
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec)
        return std::unexpected("Failed to delete custom project directory: " + os_error_text(ec));
    return {};
}

std::string to_json_text(const ImportOutcome& outcome) {
    std::string out = R"({"imported":[)";
    for (size_t i = 0; i < outcome.imported.size(); ++i) {
        if (i)
            out += ',';
        out += serialize_project_summary(outcome.imported[i]);
    }
    json::Value skipped = json::Value::array();
    for (const auto& folder : outcome.skipped) {
        skipped.push_back({{"folder", folder.folder}, {"why", why_text(folder.why)}, {"detail", folder.detail}});
    }
    return out + R"(],"skipped":)" + json::to_compact(skipped) + "}";
}

Result<ImportOutcome> import_project_from_directory(const StoreFolders& folders, const std::string& root_path) {
    std::error_code ec;
    if (!fs::is_directory(fs::path(root_path), ec))
        return std::unexpected("目录不存在: " + root_path);
    auto db = TRY(open_projects_db(folders));
    fs::directory_iterator entries(fs::path(root_path), ec);
    if (ec)
        return std::unexpected("读取目录失败: " + os_error_text(ec));

    static const std::string insert_sql = fmt::format(
        "INSERT INTO projects ({})\n                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
        "?14, ?15)",
        kProjectColumns);
    ImportOutcome outcome;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        auto found = read_project_folder(*entries);
        if (!found) {
            outcome.skipped.push_back(std::move(found.error()));
            continue;
        }
        auto& record = *found;
        if (!record || project_exists(db, record->id))
            continue;
        record->updated_at = now_millis();
        record->root_path = root_path;
        auto inserted = [&]() -> Status {
            auto insert = TRY(db.prepare(insert_sql));
            TRY(bind_project_row(insert, *record));
            return insert.run();
        }();
        if (!inserted)
            return std::unexpected(fmt::format("导入项目 {} 失败: {}", record->name, inserted.error()));
        outcome.imported.push_back(summary_of(*record));
    }
    return outcome;
}

}  // namespace commands::project_state
