#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "core/chunked_file.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "core/write_all.h"

namespace {

// Removes the temporary file unless the rename has made it the target.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!committed_)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void commit() { committed_ = true; }

  private:
    std::string path_;
    bool committed_ = false;
};

std::unexpected<std::string> os_failure(const std::string& prefix = {}) {
    return std::unexpected(prefix + os_error_text(errno));
}

// How one kind of replacement writes the content and words its failures.
struct ContentWriter {
    std::function<Status(int fd)> write;
    std::string create_failure_prefix;
    std::string sync_failure_prefix;
};

// Writes, syncs and renames the opened temporary into place; the temporary is removed on failure.
std::expected<void, AtomicWriteFailure> replace_with(UniqueFd fd, const std::string& temp_path,
                                                     const std::filesystem::path& target, mode_t mode,
                                                     const ContentWriter& writer) {
    auto failed = [](AtomicWriteStep step, const std::string& prefix = {}) {
        return std::unexpected(AtomicWriteFailure{step, prefix + os_error_text(errno)});
    };
    TemporaryFile temp(temp_path);
    if (::fchmod(fd.get(), mode) != 0)
        return failed(AtomicWriteStep::Temporary, writer.create_failure_prefix);
    if (auto written = writer.write(fd.get()); !written)
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Temporary, written.error()});
    if (::fsync(fd.get()) != 0)
        return failed(AtomicWriteStep::Temporary, writer.sync_failure_prefix);
    if (fd.close() != 0)
        return failed(AtomicWriteStep::Temporary, writer.sync_failure_prefix);
    if (::rename(temp_path.c_str(), target.c_str()) != 0)
        return failed(AtomicWriteStep::Rename);
    temp.commit();
    // Make the rename itself durable; the content is already safe, so a failure here is not one.
    UniqueFd dir(
        ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return {};
}

// A fresh, uniquely named sibling temporary, then the replacement.
Status replace_through_sibling(const std::filesystem::path& target, mode_t mode, const ContentWriter& writer) {
    std::string temp_path = target.string() + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return os_failure(writer.create_failure_prefix);
    auto replaced = replace_with(std::move(fd), temp_path, target, mode, writer);
    if (!replaced)
        return std::unexpected(std::move(replaced.error().text));
    return {};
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
