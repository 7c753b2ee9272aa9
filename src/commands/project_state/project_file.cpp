#include "commands/project_state/project_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <thread>

#include "commands/project_state/store.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/write_all.h"

namespace commands::project_state {
namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool holds_row(const fs::path& leftover, const ProjectRecord& row) {
    auto text = read_project_file(leftover);
    if (!text)
        return false;
    auto stored = deserialize_project_record(*text);
    return stored && *stored == row;
}

// Whether the path still names the folder open as `fd`.
bool names_folder(const char* path, int fd) {
    struct stat open_folder {};
    struct stat at_path {};
    return ::fstat(fd, &open_folder) == 0 && ::stat(path, &at_path) == 0 && open_folder.st_dev == at_path.st_dev &&
           open_folder.st_ino == at_path.st_ino;
}

// The permission bits of the file a replacement takes the place of, so that it keeps them.
mode_t mode_of(const fs::path& target) {
    struct stat info {};
    return ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_mode & 07777 : 0644;
}

// Overwrites the regular file from its start, then cuts it to the new length. A FIFO or device under
// the name is refused without waiting on it.
Status write_in_place(const fs::path& target, const std::string& text) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid())
        return std::unexpected(os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(std::string("not a regular file"));
    TRY(write_all(fd.get(), text));
    if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 || ::fsync(fd.get()) != 0)
        return std::unexpected(os_error_text(errno));
    if (fd.close() != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace

ProjectFolderLock ProjectFolderLock::take(const fs::path& folder, std::chrono::milliseconds wait) {
    const char* path = folder.empty() ? "." : folder.c_str();
    // Polled rather than blocking, so that a writer stopped while holding it costs the wait, not the command.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            return {UniqueFd(), State::Unavailable};
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return {UniqueFd(), State::Unavailable};
            if (std::chrono::steady_clock::now() >= deadline) {
                LOG_WARN(kLogTarget, "{} stayed locked by another writer", text::path_text(folder));
                return {UniqueFd(), State::Busy};
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        // A save whose row failed removes the folder it made while holding its lock: the folder locked
        // then is no project's any more, and whatever stands at the path now is locked in its place.
        if (names_folder(path, fd.get()))
            return {std::move(fd), State::Held};
        if (std::chrono::steady_clock::now() >= deadline)
            return {UniqueFd(), State::Unavailable};
    }
}

std::string folder_busy_text() {
    return "the project's folder stayed locked by another save";
}

Result<fs::path> project_file_target(const fs::path& file) {
    fs::path target = file;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        std::error_code ec;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            return std::unexpected(os_error_text(ec));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return std::unexpected(os_error_text(ELOOP));
}

Result<ProjectFileWrite> ProjectFileWrite::prepare(const fs::path& file, std::string text) {
    fs::path target = TRY(project_file_target(file));
    auto prepared = PreparedReplacement::write(target, bytes_of(text), mode_of(target));
    if (prepared)
        return ProjectFileWrite(std::move(target), {}, std::move(*prepared));
    // A folder that takes no new file (read-only to this user, immutable) may still let the file itself
    // be written: then it is, in place.
    if (prepared.error().step == AtomicWriteStep::Create)
        return ProjectFileWrite(std::move(target), std::move(text), std::nullopt);
    return std::unexpected(std::move(prepared.error().text));
}

Status ProjectFileWrite::commit() {
    if (prepared_)
        return prepared_->commit();
    return write_in_place(target_, text_);
}

Status write_project_file(const fs::path& file, std::string text) {
    auto write = TRY(ProjectFileWrite::prepare(file, std::move(text)));
    return write.commit();
}

void settle_project_file(const fs::path& file, const CommittedRow& committed_row) {
    const fs::path target = project_file_target(file).value_or(file);
    const auto leftovers = temporaries_of(target);
    if (leftovers.empty())
        return;
    auto row = committed_row();
    if (!row) {
        LOG_WARN(kLogTarget, "left {} earlier writes of {} as they are: {}", leftovers.size(), text::path_text(file),
                 row.error());
        return;
    }
    bool settled = false;
    for (const auto& leftover : leftovers) {
        if (!settled && *row && holds_row(leftover, **row)) {
            settled = true;
            auto put = complete_replacement(leftover, target);
            if (put)
                continue;
            LOG_WARN(kLogTarget, "could not put the saved {} in place of {}: {}", text::path_text(leftover),
                     text::path_text(target), put.error());
        }
        ::unlink(leftover.c_str());
    }
}

}  // namespace commands::project_state
