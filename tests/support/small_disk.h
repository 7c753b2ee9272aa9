// A small disk for tests of a disk that fills up: a tmpfs of a given size mounted on a folder while the
// object lives, and a filler that leaves only so many bytes free. Mounting needs root (as CI runs); a
// test that cannot mount skips with the reason:
//     test_support::SmallDisk disk(dir, 3 << 20);
//     if (!disk.mounted()) GTEST_SKIP() << disk.failure();
#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

class SmallDisk {
  public:
    // Mounts a tmpfs of `bytes` on `where`, creating the folder; what was in it is hidden until the end.
    SmallDisk(std::filesystem::path where, std::uint64_t bytes) : where_(std::move(where)) {
        std::error_code ec;
        std::filesystem::create_directories(where_, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            failure_ = "cannot mount a small tmpfs on " + where_.string() + " (" + std::strerror(errno) +
                       "); this test needs root";
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }

    // The bytes still free for files.
    std::uint64_t free_bytes() const {
        struct statvfs info {};
        return ::statvfs(where_.c_str(), &info) == 0 ? std::uint64_t(info.f_bavail) * info.f_frsize : 0;
    }
    // Writes a file of zeros that leaves about `left` bytes free (to the block).
    void fill_leaving(std::uint64_t left) const {
        const std::uint64_t free = free_bytes();
        if (free <= left)
            return;
        std::ofstream filler(where_ / "filler.bin", std::ios::binary | std::ios::app);
        const std::string block(64 * 1024, '\0');
        for (std::uint64_t remaining = free - left; remaining > 0;) {
            const auto piece = std::min<std::uint64_t>(remaining, block.size());
            filler.write(block.data(), static_cast<std::streamsize>(piece));
            remaining -= piece;
        }
    }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace test_support
