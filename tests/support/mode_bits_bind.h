// Makes mode bits bind the calling thread while it lives, also under root (as on CI): root's power to read
// and search any folder (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leaves the thread's effective set and
// comes back at the end of the scope. Capabilities belong to each thread, so nothing else is touched.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_support {

class ModeBitsBind {
  public:
    ModeBitsBind() {
        if (!get(saved_))
            return;
        __user_cap_data_struct bound[2] = {saved_[0], saved_[1]};
        bound[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = set(bound);
        EXPECT_TRUE(dropped_) << "the thread's capabilities could not be lowered";
    }
    ~ModeBitsBind() {
        if (dropped_) {
            EXPECT_TRUE(set(saved_)) << "the thread's capabilities could not be restored";
        }
    }
    ModeBitsBind(const ModeBitsBind&) = delete;
    ModeBitsBind& operator=(const ModeBitsBind&) = delete;

  private:
    static bool get(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool set(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace test_support
