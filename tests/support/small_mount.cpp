/*
 * Mounts a tmpfs over a folder for the object's life and brings it to the failing states by
 * remounting it or by growing one filler file. Both constructors settle the folder and the
 * options, then share mount_it(), which records either success or a reason. The later calls work
 * on the mounted folder by its path and do not check mounted(), so a test has to check it first.
 */
#include "support/small_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace test_support {
namespace {

// One name for both fill calls, so empty() takes back what either wrote.
constexpr const char* kFiller = ".filler";

}  // namespace

SmallMount::SmallMount(std::string size) : own_(std::in_place), options_("size=" + size + ",mode=0755") {
    where_ = own_->path();
    mount_it();
}

SmallMount::SmallMount(std::filesystem::path where, std::string size)
    : where_(std::move(where)), options_("size=" + size + ",mode=0755") {
    std::error_code ec;
    std::filesystem::create_directories(where_, ec);
    mount_it();
}

void SmallMount::mount_it() {
    if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options_.c_str()) == 0)
        mounted_ = true;
    else
        failure_ = std::string(std::strerror(errno)) + " (mounting needs root)";
}

// The body runs before own_ is destroyed, so the tmpfs is detached before TempDir removes the
// folder.
SmallMount::~SmallMount() {
    if (mounted_)
        ::umount2(where_.c_str(), MNT_DETACH);
}

bool SmallMount::remount(unsigned long flags) {
    // The flags replace the earlier ones: 0 clears MS_RDONLY. The same options go in again, which
    // keeps the size.
    if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | flags, options_.c_str()) == 0)
        return true;
    failure_ = std::strerror(errno);
    return false;
}

bool SmallMount::read_only() {
    return remount(MS_RDONLY);
}

bool SmallMount::writable() {
    return remount(0);
}

void SmallMount::fill() {
    int fd = ::open((where_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Large writes first, then single bytes for the last partial block.
    const std::vector<char> block(64 * 1024, 'f');
    // A short or failed write moves on to half the size, 65536, 32768 and so on down to 1.
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    ::close(fd);
}

void SmallMount::fill_leaving(unsigned long long left) {
    const unsigned long long free = free_bytes();
    // Also keeps the unsigned free - left below from wrapping.
    if (free <= left)
        return;
    int fd = ::open((where_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::vector<char> block(64 * 1024, 'f');
    // With 150000 bytes to fill, the pieces are 65536, 65536 and 18928.
    for (unsigned long long remaining = free - left; remaining > 0;) {
        const auto piece = static_cast<size_t>(std::min<unsigned long long>(remaining, block.size()));
        if (::write(fd, block.data(), piece) != static_cast<ssize_t>(piece))
            break;
        remaining -= piece;
    }
    ::close(fd);
}

void SmallMount::empty() {
    ::unlink((where_ / kFiller).c_str());
}

unsigned long long SmallMount::free_bytes() const {
    struct statvfs info {};
    if (::statvfs(where_.c_str(), &info) != 0)
        return 0;
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

}  // namespace test_support
