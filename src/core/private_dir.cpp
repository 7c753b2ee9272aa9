/*
 * Makes a folder with mode 0700, or judges an existing one from a single stat: its kind first,
 * then its owner, then its write bits. Creation accepts a folder that is already there without
 * looking at its owner or mode.
 */
#include "core/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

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
    // Kept at once: the is_directory call below may overwrite errno.
    int error = errno;
    // Another process may have made the folder since the first look, which counts as success; a
    // plain file of that name does not.
    if (error == EEXIST && std::filesystem::is_directory(dir, ec))
        return {};
    return std::unexpected(os_error_text(error));
}

Status check_private_dir(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return std::unexpected(os_error_text(errno));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(std::string("is not a folder"));
    if (info.st_uid != ::geteuid())
        return std::unexpected(fmt::format("belongs to another account (uid {})", info.st_uid));
    // Mode 0775 & 0022 leaves 0020 and is refused; 0755 leaves 0 and passes, so others may read.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::unexpected(fmt::format("is open to other accounts (mode {:04o})", info.st_mode & 07777));
    return {};
}
