/*
 * Checks a downloaded installer against a SHA-256 and, as a separate step, starts it. Both entry
 * points first confine the given path to the update cache, then hash the file through a descriptor
 * that refuses a symbolic link. Verification moves the record to Verifying and then Completed, or
 * drops it with the file on a mismatch. Installing does not look at that status: it hashes the
 * file afresh against the record.
 */
#include "commands/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "commands/update/log_target.h"
#include "commands/update/update_cache.h"
#include "core/log.h"
#include "core/os_error.h"
#include "core/sha256.h"
#include "core/unique_fd.h"
#include "platform/process.h"

namespace commands::update {
namespace {

namespace fs = std::filesystem;

// One text for each refusal of the record check, so a caller cannot tell a missing record from a
// wrong path or checksum.
constexpr std::string_view kNotTheDownload = "installer does not match the download record";

// Leaves an empty slot empty: a status change does not create a record.
void set_status(DownloadSlot& slot, DownloadStatus status) {
    slot.with_record([&](std::optional<DownloadState>& current) {
        if (current)
            current->status = status;
    });
}

void verify_progress(const fw::AppHandle& app, std::uint64_t downloaded, std::uint64_t total, std::string status,
                     std::optional<std::string> error = std::nullopt) {
    emit_download_progress(app, {downloaded, total, "", std::move(status), std::move(error)});
}

// The file opened for reading without following a link.
Result<UniqueFd> open_cache_file(const fs::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a link.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::unexpected(os_error_text(errno));
    return fd;
}

// The file is the installer the current record downloaded, with the checksum the record expects.
Status check_download_record(DownloadSlot& slot, const fs::path& cache, const fs::path& path) {
    // The record is copied out under the lock, so the slow hashing below does not hold up the
    // slot's other users.
    const auto record = slot.with_record([](const std::optional<DownloadState>& current) { return current; });
    // The version is checked before it becomes part of a name. For version 1.2.0 the path must be
    // 1.2.0-installer.run directly inside the cache.
    if (!record || !check_installer_version(record->version) ||
        path.lexically_normal() != cache.lexically_normal() / installer_file_name(record->version))
        return std::unexpected(std::string(kNotTheDownload));
    auto fd = open_cache_file(path);
    if (!fd)
        return std::unexpected(std::string(kNotTheDownload));
    auto digest = sha256_hex_of_fd(fd->get());
    if (!digest || !checksum_matches(*digest, record->expected_sha256))
        return std::unexpected(std::string(kNotTheDownload));
    return {};
}

}  // namespace

Result<bool> verify_sha256(const fw::AppHandle& app, DownloadSlot& slot, const std::string& file_path,
                           const std::string& expected_sha256) {
    const fs::path path(file_path);
    const fs::path cache = TRY(update_cache_dir(app));
    TRY(check_update_cache_file(cache, path));
    auto fd = TRY(map_error(open_cache_file(path), prefix("open file: ")));
    struct stat info {};
    // A failed fstat costs only the size in the progress events, which is then 0; hashing goes on.
    const std::uint64_t size = ::fstat(fd.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;

    set_status(slot, DownloadStatus::Verifying);
    verify_progress(app, 0, size, "verifying");
    const std::string digest = TRY(map_error(sha256_hex_of_fd(fd.get()), prefix("read for hash: ")));

    if (checksum_matches(digest, expected_sha256)) {
        set_status(slot, DownloadStatus::Completed);
        verify_progress(app, size, size, "completed");
        return true;
    }
    std::error_code ignored;
    // A failed delete is ignored. The record is dropped either way, and install_update refuses a
    // file that has no record.
    fs::remove(path, ignored);
    slot.with_record([](std::optional<DownloadState>& current) { current.reset(); });
    verify_progress(app, 0, size, "failed", "SHA256 mismatch");
    return false;
}

Status install_update(const fw::AppHandle& app, DownloadSlot& slot, const std::string& file_path) {
    const fs::path path(file_path);
    std::error_code ec;
    // This looks at the entry itself, so a dangling link does not count as missing here; the cache
    // check below refuses it.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found || ec)
        return std::unexpected(std::string("installer file not found"));
    const fs::path cache = TRY(update_cache_dir(app));
    TRY(check_update_cache_file(cache, path));
    TRY(check_download_record(slot, cache, path));

    set_status(slot, DownloadStatus::Installing);
    LOG_INFO(kLogTarget, "Launching installer: {}", file_path);
    // The file needs its execute bit to be started; replace sets exactly rwxr-xr-x, whatever mode
    // it had before.
    fs::permissions(path, fs::perms(0755), fs::perm_options::replace, ec);
    if (ec)
        return std::unexpected("spawn update helper: " + os_error_text(ec));
    platform::ChildSpec spec;
    spec.program = path;
    spec.args = {"/S", "/R"};
    spec.stdin_stream = platform::ChildStream::null();
    spec.new_session = true;
    auto child = TRY(map_error(platform::start_child(spec), prefix("spawn update helper: ")));
    child.release();
    return {};
}

}  // namespace commands::update
