#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

#include "core/chunked_file.h"
#include "core/os_error.h"
#include "core/unfinished_file.h"
#include "core/unique_fd.h"
#include "core/write_all.h"

namespace {

std::unexpected<std::string> os_failure(const std::string& prefix = {}) {
    return std::unexpected(prefix + os_error_text(errno));
}

// How one kind of replacement writes the content and words its failures.
struct ContentWriter {
    std::function<Status(int fd)> write;
    std::string create_failure_prefix;
    std::string sync_failure_prefix;
};

// Writes and syncs the opened temporary; the error names the failed step's text.
std::expected<void, std::string> fill_temporary(UniqueFd fd, mode_t mode, const ContentWriter& writer) {
    if (::fchmod(fd.get(), mode) != 0)
        return os_failure(writer.create_failure_prefix);
    if (auto written = writer.write(fd.get()); !written)
        return std::unexpected(written.error());
    if (::fsync(fd.get()) != 0)
        return os_failure(writer.sync_failure_prefix);
    if (fd.close() != 0)
        return os_failure(writer.sync_failure_prefix);
    return {};
}

// Renames the temporary into place and makes the rename itself durable; the content is already safe, so
// a failure of the folder's sync is not one.
Status rename_into_place(const std::string& temp_path, const std::filesystem::path& target) {
    if (::rename(temp_path.c_str(), target.c_str()) != 0)
        return os_failure();
    UniqueFd dir(
        ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return {};
}

// Writes, syncs and renames the opened temporary into place; the temporary is removed on failure.
std::expected<void, AtomicWriteFailure> replace_with(UniqueFd fd, const std::string& temp_path,
                                                     const std::filesystem::path& target, mode_t mode,
                                                     const ContentWriter& writer) {
    UnfinishedFile temp(temp_path);
    if (auto filled = fill_temporary(std::move(fd), mode, writer); !filled)
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Temporary, filled.error()});
    if (auto renamed = rename_into_place(temp_path, target); !renamed)
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Rename, renamed.error()});
    temp.finish();
    return {};
}

// A temporary is named after its target, this infix and six letters or digits (what mkostemp makes of
// a template's last six characters): a name no user gives a file of theirs, so that only this program's
// own temporaries are ever taken for leftovers.
constexpr std::string_view kTemporaryInfix = ".tmp-tarnis-";
constexpr std::size_t kUniqueLength = 6;

// The template of a fresh temporary beside `target`, for mkostemp.
std::string temporary_template(const std::filesystem::path& target) {
    return target.string() + std::string(kTemporaryInfix) + std::string(kUniqueLength, 'X');
}

// A fresh, uniquely named sibling temporary, then the replacement.
Status replace_through_sibling(const std::filesystem::path& target, mode_t mode, const ContentWriter& writer) {
    std::string temp_path = temporary_template(target);
    UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return os_failure(writer.create_failure_prefix);
    auto replaced = replace_with(std::move(fd), temp_path, target, mode, writer);
    if (!replaced)
        return std::unexpected(std::move(replaced.error().text));
    return {};
}

// Whether a name beside `target` is exactly a temporary's name.
bool is_temporary_name(const std::filesystem::path& target, std::string_view name) {
    const std::string prefix = target.filename().string() + std::string(kTemporaryInfix);
    if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix))
        return false;
    const auto unique = name.substr(prefix.size());
    return std::all_of(unique.begin(), unique.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

ContentWriter whole_writer(std::span<const std::uint8_t> content) {
    return {[content](int fd) { return write_all(fd, content); }, "", ""};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> content, mode_t mode) {
    return replace_through_sibling(target, mode, whole_writer(content));
}

std::expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                              const std::filesystem::path& temporary,
                                                              std::span<const std::uint8_t> content, mode_t mode) {
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.valid())
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Temporary, os_error_text(errno)});
    return replace_with(std::move(fd), temporary.string(), target, mode, whole_writer(content));
}

Status write_file_chunked_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                                     const core::Clock& clock, mode_t mode) {
    return replace_through_sibling(
        target, mode, {[&](int fd) { return write_chunks(fd, content, clock); }, "创建文件失败: ", "sync 失败: "});
}

std::expected<PreparedReplacement, AtomicWriteFailure> PreparedReplacement::write(const std::filesystem::path& target,
                                                                                  std::span<const std::uint8_t> content,
                                                                                  mode_t mode) {
    // A folder in the target's place would refuse the rename: found now, while nothing depends on it.
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Rename, os_error_text(EISDIR)});
    std::string temp_path = temporary_template(target);
    UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Create, os_error_text(errno)});
    UnfinishedFile temp(temp_path);
    if (auto filled = fill_temporary(std::move(fd), mode, whole_writer(content)); !filled)
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Temporary, filled.error()});
    temp.finish();  // from here the replacement owns the temporary
    return PreparedReplacement(target, std::move(temp_path));
}

PreparedReplacement::~PreparedReplacement() {
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

Status PreparedReplacement::commit() {
    if (temporary_.empty())
        return std::unexpected(std::string("the replacement was committed already"));
    TRY(rename_into_place(temporary_, target_));
    temporary_.clear();
    return {};
}

std::vector<std::filesystem::path> temporaries_of(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(target.parent_path(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (!is_temporary_name(target, it->path().filename().string()))
            continue;
        // A link under a temporary's name was made by no writer of ours: never taken for one.
        std::error_code kind_ec;
        if (it->is_symlink(kind_ec) || kind_ec || !it->is_regular_file(kind_ec) || kind_ec)
            continue;
        found.push_back(it->path());
    }
    return found;
}

Status complete_replacement(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    return rename_into_place(temporary.string(), target);
}
