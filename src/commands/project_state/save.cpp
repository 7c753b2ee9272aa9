#include "commands/project_state/save.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "commands/project_state/database.h"
#include "commands/project_state/file_marks.h"
#include "commands/project_state/image_refs.h"
#include "commands/project_state/project_file.h"
#include "commands/project_state/rows.h"
#include "core/os_error.h"
#include "core/path_component.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

// INSERT ... ON CONFLICT(id) DO UPDATE SET every other column = excluded.column.
const std::string& upsert_sql() {
    static const std::string sql = [] {
        std::string assignments;
        std::string_view rest = kProjectColumns.substr(kProjectColumns.find(", ") + 2);  // all but id
        while (!rest.empty()) {
            auto comma = rest.find(", ");
            auto column = rest.substr(0, comma);
            if (!assignments.empty())
                assignments += ",\n    ";
            assignments += fmt::format("{0} = excluded.{0}", column);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        }
        return fmt::format(
            "INSERT INTO projects ({})\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)\n"
            "ON CONFLICT(id) DO UPDATE SET\n    {}",
            kProjectColumns, assignments);
    }();
    return sql;
}

// The project's recorded references, as the table holds them now.
Result<ReferenceSet> stored_refs(const sqlite::Connection& db, std::string_view project_id) {
    auto query = TRY(map_error(db.prepare("SELECT path FROM project_image_refs WHERE project_id = ?1"),
                               prefix("Failed to clear project image refs: ")));
    TRY(map_error(query.bind(1, project_id), prefix("Failed to clear project image refs: ")));
    ReferenceSet stored;
    while (TRY(map_error(query.step(), prefix("Failed to clear project image refs: "))))
        stored.insert(TRY(map_error(query.column_text(0), prefix("Failed to clear project image refs: "))));
    return stored;
}

// The project's references become `refs`. Only the difference is written: a save that names the same
// images as the one before (typing into a node) writes no reference rows.
Status replace_refs(const sqlite::Connection& db, std::string_view project_id, const ReferenceSet& refs) {
    const ReferenceSet stored = TRY(stored_refs(db, project_id));
    auto remove = TRY(map_error(db.prepare("DELETE FROM project_image_refs WHERE project_id = ?1 AND path = ?2"),
                                prefix("Failed to clear project image refs: ")));
    for (const auto& ref : stored) {
        if (refs.contains(ref))
            continue;
        remove.reset();
        TRY(map_error(remove.bind(1, project_id), prefix("Failed to clear project image refs: ")));
        TRY(map_error(remove.bind(2, std::string_view(ref)), prefix("Failed to clear project image refs: ")));
        TRY(map_error(remove.run(), prefix("Failed to clear project image refs: ")));
    }
    auto insert =
        TRY(map_error(db.prepare("INSERT OR IGNORE INTO project_image_refs (project_id, path) VALUES (?1, ?2)"),
                      prefix("Failed to upsert project image ref: ")));
    for (const auto& ref : refs) {
        if (stored.contains(ref))
            continue;
        insert.reset();
        TRY(map_error(insert.bind(1, project_id), prefix("Failed to upsert project image ref: ")));
        TRY(map_error(insert.bind(2, std::string_view(ref)), prefix("Failed to upsert project image ref: ")));
        TRY(map_error(insert.run(), prefix("Failed to upsert project image ref: ")));
    }
    return {};
}

Status write_row_and_refs(const sqlite::Connection& db, const ProjectRecord& record, const ReferenceSet& refs) {
    auto upsert = TRY(map_error(db.prepare(upsert_sql()), prefix("Failed to upsert project: ")));
    TRY(map_error(bind_project_row(upsert, record), prefix("Failed to upsert project: ")));
    TRY(map_error(upsert.run(), prefix("Failed to upsert project: ")));
    if (record.has_root_path())
        return {};
    return replace_refs(db, record.id, refs);
}

// The root path of a row, or absent: a missing row or any failure to read it counts as no root path.
Result<std::optional<std::string>> row_root_path(const sqlite::Connection& db, std::string_view project_id) {
    auto query = TRY(map_error(db.prepare("SELECT root_path FROM projects WHERE id = ?1"),
                               prefix("Failed to prepare get root_path: ")));
    if (!query.bind(1, project_id))
        return std::optional<std::string>{};
    auto row = query.step();
    if (!row || !*row)
        return std::optional<std::string>{};
    auto root = query.column_optional_text(0);
    return root ? std::move(*root) : std::optional<std::string>{};
}

// Makes the folder with every missing parent, as create_directories does, and adds the folders it made
// to `made`, outermost first. 0, or the error of the level that failed.
int make_folder(const fs::path& folder, std::vector<fs::path>& made) {
    for (bool parent_made = false;; parent_made = true) {
        if (::mkdir(folder.c_str(), 0777) == 0) {
            made.push_back(folder);
            return 0;
        }
        const int error = errno;
        std::error_code kind_ec;
        if (error == EEXIST)
            return fs::is_directory(folder, kind_ec) ? 0 : ENOTDIR;
        const fs::path parent = folder.parent_path();
        if (error != ENOENT || parent_made || parent.empty() || parent == folder)
            return error;
        if (int parent_error = make_folder(parent, made); parent_error != 0)
            return parent_error;
    }
}

// A project's folder, made when missing, and its lock.
struct LockedFolder {
    Status made;                     // the folder's creation: "Failed to create project directory: ..."
    std::vector<fs::path> made_now;  // the folders this call made, outermost first
    ProjectFolderLock lock;
};

LockedFolder make_and_lock(const fs::path& folder) {
    for (int attempt = 1;; ++attempt) {
        std::vector<fs::path> made_now;
        const int error = make_folder(folder, made_now);
        auto lock = ProjectFolderLock::take(folder);
        // Another save that made the folder (or a parent) and whose row then failed may have removed it
        // while this one made it or waited for its lock: it is made again.
        std::error_code kind_ec;
        const bool gone = error == ENOENT || (error == 0 && lock.state() == ProjectFolderLock::State::Unavailable &&
                                              !fs::is_directory(folder, kind_ec));
        if (!gone || attempt == 3) {
            if (error != 0)
                return {std::unexpected("Failed to create project directory: " + os_error_text(error)),
                        std::move(made_now), std::move(lock)};
            return {Status(), std::move(made_now), std::move(lock)};
        }
    }
}

// Removes the folders a save made, innermost first and each only while empty, unless the row they were
// made for was saved: a failed save leaves the files as they were.
class FoldersMadeForRow {
  public:
    explicit FoldersMadeForRow(std::vector<fs::path> folders) : folders_(std::move(folders)) {}
    FoldersMadeForRow(const FoldersMadeForRow&) = delete;
    FoldersMadeForRow& operator=(const FoldersMadeForRow&) = delete;
    ~FoldersMadeForRow() {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            if (::rmdir(it->c_str()) != 0)
                break;
        }
    }
    void keep() { folders_.clear(); }

  private:
    std::vector<fs::path> folders_;
};

}  // namespace

Status upsert_project_record(const StoreFolders& folders, const ProjectRecord& record) {
    // The id names the project's folder under its root path: refuse anything that could leave it
    // before a single byte is written.
    if (record.has_root_path())
        TRY(check_path_component("project id", record.id));

    auto db = TRY(open_projects_db(folders));
    const ReferenceSet refs = collect_project_image_refs(record.nodes_json, record.history_json);
    if (!record.has_root_path()) {
        auto transaction = TRY(map_error(sqlite::Transaction::begin(db), prefix("Failed to begin transaction: ")));
        TRY(write_row_and_refs(db, record, refs));
        TRY(map_error(transaction.commit(), prefix("Failed to commit upsert transaction: ")));
        return cleanup_unreferenced_images(folders, db);
    }

    const fs::path folder = fs::path(*record.root_path) / record.id;
    const fs::path file = folder / "project.json";
    auto locked = make_and_lock(folder);
    const auto& lock = locked.lock;
    // The folders this save made (the project's and any missing parents) go again when its row fails
    // (while nothing has come into them), so that a failed save leaves the files as they were; they go
    // while the lock is held, never under another writer's hands.
    const bool folder_made_now = !locked.made_now.empty() && locked.made_now.back() == folder;
    FoldersMadeForRow made_for_row(folder_made_now && lock.state() == ProjectFolderLock::State::Held
                                       ? std::move(locked.made_now)
                                       : std::vector<fs::path>{});
    // An earlier save that committed but never put its file in place is completed, and what was left of
    // writes that never completed goes.
    if (lock.state() == ProjectFolderLock::State::Held)
        settle_project_file(file, [&] { return load_project_row(db, record.id); });

    // The row is marked as one whose file is not in place yet, in the same transaction. The new
    // project.json is written in full before the commit and put in place after it, once the commit is on
    // the disk; only then does the mark go. A run ended at any point, or a file that cannot be written,
    // leaves the row marked, and the project reads back as the saved row; the failure is still reported.
    std::int64_t token = 0;
    std::optional<Result<ProjectFileWrite>> write;
    {
        TRY(map_error(sync_every_commit(db), prefix("Failed to begin transaction: ")));
        auto transaction = TRY(map_error(sqlite::Transaction::begin(db), prefix("Failed to begin transaction: ")));
        TRY(write_row_and_refs(db, record, refs));
        token = TRY(map_error(mark_file_unconfirmed(db, record.id), prefix("Failed to upsert project: ")));
        if (locked.made && lock.state() != ProjectFolderLock::State::Busy)
            write.emplace(ProjectFileWrite::prepare(file, serialize_project_json(record)));
        TRY(map_error(transaction.commit(), prefix("Failed to commit upsert transaction: ")));
    }
    made_for_row.keep();
    TRY(locked.made);
    if (!write)
        return std::unexpected("Failed to write project.json: " + folder_busy_text());
    if (!*write)
        return std::unexpected("Failed to write project.json: " + write->error());
    TRY(map_error((*write)->commit(), prefix("Failed to write project.json: ")));
    confirm_file(db, record.id, token);
    return {};
}

Status delete_project_record(const StoreFolders& folders, std::string_view project_id) {
    auto db = TRY(open_projects_db(folders));
    const auto root_path = TRY(row_root_path(db, project_id));
    {
        auto transaction =
            TRY(map_error(sqlite::Transaction::begin(db), prefix("Failed to begin delete transaction: ")));
        auto remove =
            TRY(map_error(db.prepare("DELETE FROM projects WHERE id = ?1"), prefix("Failed to delete project: ")));
        TRY(map_error(remove.bind(1, project_id), prefix("Failed to delete project: ")));
        TRY(map_error(remove.run(), prefix("Failed to delete project: ")));
        TRY(map_error(forget_file_mark(db, project_id), prefix("Failed to delete project: ")));
        if (!root_path) {
            auto refs = TRY(map_error(db.prepare("DELETE FROM project_image_refs WHERE project_id = ?1"),
                                      prefix("Failed to delete project image refs: ")));
            TRY(map_error(refs.bind(1, project_id), prefix("Failed to delete project image refs: ")));
            TRY(map_error(refs.run(), prefix("Failed to delete project image refs: ")));
        }
        TRY(map_error(transaction.commit(), prefix("Failed to commit delete transaction: ")));
    }
    if (root_path)
        return {};
    return cleanup_unreferenced_images(folders, db);
}

}  // namespace commands::project_state
