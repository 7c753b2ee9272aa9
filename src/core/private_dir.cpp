#include "core/private_dir.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/os_error.h"

Status create_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return {};
    if (dir.has_parent_path())
        std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec)
        return std::unexpected(os_error_text(ec));
    if (::mkdir(dir.c_str(), 0700) == 0)
        return {};
    int error = errno;
    if (error == EEXIST && std::filesystem::is_directory(dir, ec))
        return {};
    return std::unexpected(os_error_text(error));
}
