// A project's own file, project.json in root_path/id, kept as a copy of its row. Every command that looks
// at or writes the project's folder holds the folder's lock while it does, so that no two processes' saves
// cross and none takes another's file in flight for a leftover. A save writes the new file in full beside
// the old one before its database commit and puts it in place by a rename after it; whatever is left
// beside the file when the lock is next taken belongs to a writer that was ended, and is settled by what
// it holds. The row, not the file, tells whether the file holds the last save (file_marks.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commands/project_state/record.h"
#include "core/atomic_file.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace commands::project_state {

// How long a command waits for another process's save of the same project to end.
inline constexpr std::chrono::milliseconds kFolderLockWait{10'000};

// The lock of one project's folder (an advisory lock on the folder itself, released when the holder
// ends, however it ends).
class ProjectFolderLock {
  public:
    enum class State {
        Held,
        Unavailable,  // no folder (or none any more once the lock was had), or one that cannot be opened or
                      // locked: nobody can hold it
        Busy,         // another writer kept it for the whole wait
    };
    static ProjectFolderLock take(const std::filesystem::path& folder,
                                  std::chrono::milliseconds wait = kFolderLockWait);
    State state() const { return state_; }

  private:
    ProjectFolderLock(UniqueFd fd, State state) : fd_(std::move(fd)), state_(state) {}
    UniqueFd fd_;
    State state_;
};

// The failure text of a write that found the folder locked for the whole wait.
std::string folder_busy_text();

// The file a write of `file` lands in: `file` itself, or, when it is a symbolic link, the file its
// chain of links leads to (which may not exist yet), so that the link stays a link.
Result<std::filesystem::path> project_file_target(const std::filesystem::path& file);

// New content for a project's file, written and synced beside its target now and put in place by
// commit(); where that folder takes no new file, commit() writes the target in place instead, as far as
// the write goes. Errors are the operating system's text.
class ProjectFileWrite {
  public:
    static Result<ProjectFileWrite> prepare(const std::filesystem::path& file, std::string text);
    Status commit();

  private:
    ProjectFileWrite(std::filesystem::path target, std::string text, std::optional<PreparedReplacement> prepared)
        : target_(std::move(target)), text_(std::move(text)), prepared_(std::move(prepared)) {}
    std::filesystem::path target_;
    std::string text_;                             // kept for a write in place
    std::optional<PreparedReplacement> prepared_;  // none: the write is in place
};

// Prepares and commits at once.
Status write_project_file(const std::filesystem::path& file, std::string text);

// The project's committed row, loaded only when there is something to settle; nothing when it has none.
using CommittedRow = std::function<Result<std::optional<ProjectRecord>>()>;

// With the folder's lock held: puts in place a file that an ended save wrote in full beside the project's
// file and that holds exactly the committed row (its save committed and the run ended before the rename).
// Every other leftover beside it, whatever its date, belongs to a write that never completed, and goes.
void settle_project_file(const std::filesystem::path& file, const CommittedRow& committed_row);

}  // namespace commands::project_state
