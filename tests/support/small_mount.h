// A small tmpfs of the test's own, for the file-system failures that mode bits cannot force under root: a
// disk with no byte free (fill) and a folder that cannot be written (read_only). Mounting needs
// privileges a test run may not have: then `mounted()` is false, `failure()` says why, and the test skips
// with SKIP_WITHOUT_MOUNT.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace test_support {

class SmallMount {
  public:
    explicit SmallMount(std::string size = "2M");
    ~SmallMount();  // unmounts, also when still busy
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

    // Remounts the file system read-only, or writable again; false (with failure()) when refused.
    bool read_only();
    bool writable();
    // Fills every free byte with a filler file, so that the next write that needs a block fails with
    // ENOSPC; empty() gives the space back.
    void fill();
    void empty();
    // Bytes free for this process now.
    unsigned long long free_bytes() const;

  private:
    bool remount(unsigned long flags);
    TempDir dir_;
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
