#include "support/small_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace test_support {
namespace {

constexpr const char* kFiller = ".filler";

}  // namespace

SmallMount::SmallMount(std::string size) : options_("size=" + size + ",mode=0755") {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options_.c_str()) == 0)
        mounted_ = true;
    else
        failure_ = std::strerror(errno);
}

SmallMount::~SmallMount() {
    if (mounted_)
        ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallMount::remount(unsigned long flags) {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT | flags, options_.c_str()) == 0)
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
    int fd = ::open((dir_.path() / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Large writes first, then single bytes for the last partial block.
    const std::vector<char> block(64 * 1024, 'f');
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    ::close(fd);
}

void SmallMount::empty() {
    ::unlink((dir_.path() / kFiller).c_str());
}

unsigned long long SmallMount::free_bytes() const {
    struct statvfs info {};
    if (::statvfs(dir_.path().c_str(), &info) != 0)
        return 0;
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

}  // namespace test_support
