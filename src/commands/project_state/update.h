// Changing a part of one stored project: name, category and time; the script and comic bindings; the
// canvas viewport. The row is the authority and is updated first; a project with its own folder then
// gets the new values carried into its project.json, where a failure is only logged. Until the file
// carries them the row stays marked (file_marks.h), so the project reads back from its row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/project_state/store.h"
#include "core/result.h"

namespace commands::project_state {

// The project's file an update stored in the row could not carry into, and why; the reply says it, as
// {"fileNotUpdated": path, "why": ..., "detail": the system's or the JSON reader's text}, where a full
// success replies null.
struct FileLeftBehind {
    enum class Why {
        Damaged,    // "damaged": the file cannot be read, or holds no JSON; it was left as it is
        Unwritten,  // "unwritten": the file could not be written (or its folder stayed locked)
    };
    std::string file;
    Why why = Why::Damaged;
    std::string detail;
};
std::string to_json_text(const FileLeftBehind& left);

using UpdateOutcome = Result<std::optional<FileLeftBehind>>;

UpdateOutcome update_project_meta_record(const StoreFolders& folders, std::string_view project_id,
                                         const std::string& name, const std::optional<std::string>& category,
                                         std::int64_t updated_at);
UpdateOutcome update_project_script_binding(const StoreFolders& folders, std::string_view project_id,
                                            const std::optional<std::string>& script_project_name,
                                            const std::optional<std::string>& script_project_dir);
UpdateOutcome update_project_comic_binding(const StoreFolders& folders, std::string_view project_id,
                                           const std::optional<std::string>& comic_project_name,
                                           const std::optional<std::string>& comic_project_dir);
// Also carried into project.json, so that reading the project back shows the new viewport.
UpdateOutcome update_project_viewport_record(const StoreFolders& folders, std::string_view project_id,
                                             const std::string& viewport_json);

// A binding is stored whole or not at all: when either part is absent or blank, both become absent.
std::pair<std::optional<std::string>, std::optional<std::string>> binding_pair(const std::optional<std::string>& name,
                                                                               const std::optional<std::string>& dir);

// The three warnings of one kind of update, each with "{}" for the error text.
struct SyncWarnings {
    const char* read;
    const char* serialize;
    const char* write;
};

using JsonMembers = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Sets the members (a text, or null when absent) in root_path/id/project.json when that file exists
// and holds a JSON object, and writes it back pretty with its keys in ascending order, unknown
// members kept, as project_file.h writes it (a link stays a link). The caller holds the folder's lock.
// Never fails: problems are logged as the given warnings and returned. A file left Unwritten may still
// hold the older values; a Damaged one holds none a read could take.
std::optional<FileLeftBehind> sync_project_json_fields(std::string_view root_path, std::string_view project_id,
                                                       const JsonMembers& members, const SyncWarnings& warnings);

}  // namespace commands::project_state
