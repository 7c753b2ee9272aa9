#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/os_error.h"
#include "core/unique_fd.h"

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

std::unexpected<std::string> os_failure() {
    return std::unexpected(os_error_text(errno));
}

Status write_all(int fd, std::span<const std::uint8_t> content) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_failure();
        }
        content = content.subspan(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> content, mode_t mode) {
    std::string temp_path = target.string() + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return os_failure();
    TemporaryFile temp(temp_path);
    if (::fchmod(fd.get(), mode) != 0)
        return os_failure();
    TRY(write_all(fd.get(), content));
    if (::fsync(fd.get()) != 0)
        return os_failure();
    if (fd.close() != 0)
        return os_failure();
    if (::rename(temp_path.c_str(), target.c_str()) != 0)
        return os_failure();
    temp.commit();
    // Make the rename itself durable; the content is already safe, so a failure here is not one.
    UniqueFd dir(
        ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return {};
}
