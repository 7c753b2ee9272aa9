// A small tmpfs of the test's own, for the file-system failures that mode bits cannot force under root: a
// disk with no byte free (fill) and a folder that cannot be written (read_only). Mounting needs
// privileges a test run may not have: then `mounted()` is false, `failure()` says why, and the test skips
// with SKIP_WITHOUT_MOUNT.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace test_support {

class SmallMount {
  public:
    // On a folder of its own.
    explicit SmallMount(std::string size = "2M");
    // On `where` (made when missing): what the folder held is hidden until the mount ends.
    SmallMount(std::filesystem::path where, std::string size);
    ~SmallMount();  // unmounts, also when still busy
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& path() const { return where_; }
    std::filesystem::path operator/(const std::string& name) const { return where_ / name; }

    // Remounts the file system read-only, or writable again; false (with failure()) when refused.
    bool read_only();
    bool writable();
    // Fills every free byte with a filler file, so that the next write that needs a block fails with
    // ENOSPC; empty() gives the space back.
    void fill();
    // Fills all but about `left` bytes (to the block), for a disk that is nearly full.
    void fill_leaving(unsigned long long left);
    void empty();
    // Bytes free for this process now.
    unsigned long long free_bytes() const;

  private:
    bool remount(unsigned long flags);
    void mount_it();
    std::optional<TempDir> own_;
    std::filesystem::path where_;
    std::string options_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace test_support

#define SKIP_WITHOUT_MOUNT(mount)                                          \
    do {                                                                   \
        if (!(mount).mounted())                                            \
            GTEST_SKIP() << "cannot mount a tmpfs: " << (mount).failure(); \
    } while (0)
