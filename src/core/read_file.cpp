#include "core/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/os_error.h"
#include "core/text.h"
#include "core/unique_fd.h"

namespace {

// What is left of an open file, up to `limit` bytes when one is given (a longer file fails); `expected`
// sizes the buffer.
Result<std::string> read_to_end(int fd, std::uint64_t expected, std::optional<std::uint64_t> limit) {
    std::string content;
    content.reserve(static_cast<std::size_t>(expected));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the limit all the same.
        if (limit && content.size() > *limit)
            return std::unexpected(
                fmt::format("file is larger than the limit of {} bytes (it grew while read)", *limit));
    }
    return content;
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(os_error_text(errno));
    struct stat info {};
    std::uint64_t expected = 0;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        expected = static_cast<std::uint64_t>(info.st_size);
    return read_to_end(fd.get(), expected, std::nullopt);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto content = TRY(read_file_bytes(path));
    if (!text::is_valid_utf8(content))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return content;
}

namespace {

std::string kind_of_special_file(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

// Why a file of this kind and size is not read, or nothing when it is.
std::optional<std::string> user_file_refusal(const struct stat& info, const UserFileRules& rules) {
    if (S_ISDIR(info.st_mode))
        return os_error_text(EISDIR);
    if (!S_ISREG(info.st_mode))
        return fmt::format("not a regular file ({})", kind_of_special_file(info.st_mode));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (rules.max_bytes && size > *rules.max_bytes)
        return fmt::format("file is larger than the limit of {} bytes ({} bytes)", *rules.max_bytes, size);
    return std::nullopt;
}

}  // namespace

Result<std::string> read_user_file(const std::filesystem::path& path, const UserFileRules& rules) {
    // Looked at before it is opened: opening a FIFO could wait for a writer, opening a device could act.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(os_error_text(errno));
    if (auto refusal = user_file_refusal(info, rules))
        return std::unexpected(std::move(*refusal));
    if (rules.before_read)
        TRY(rules.before_read(static_cast<std::uint64_t>(info.st_size)));
    // Opened without waiting and looked at again, in case the path changed in between.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return std::unexpected(os_error_text(errno));
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(os_error_text(errno));
    if (auto refusal = user_file_refusal(info, rules))
        return std::unexpected(std::move(*refusal));
    return read_to_end(fd.get(), static_cast<std::uint64_t>(info.st_size), rules.max_bytes);
}

Result<std::string> read_user_utf8_file(const std::filesystem::path& path, const UserFileRules& rules) {
    auto content = TRY(read_user_file(path, rules));
    if (!text::is_valid_utf8(content))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return content;
}
