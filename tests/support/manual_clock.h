// A clock that moves only when the test says so. Sleeping on it advances it at once and is recorded,
// so code that waits runs without real pauses.
#pragma once

#include <mutex>
#include <vector>

#include "core/clock.h"

namespace test_support {

class ManualClock final : public core::Clock {
  public:
    // 2024-01-01T00:00:00Z unless told otherwise.
    explicit ManualClock(std::chrono::system_clock::time_point start =
                             std::chrono::system_clock::time_point(std::chrono::seconds(1704067200)));

    std::chrono::system_clock::time_point now_system() const override;
    std::chrono::steady_clock::time_point steady_now() const override;
    void sleep_for(std::chrono::milliseconds duration) const override;

    // Moves both times forward.
    void advance(std::chrono::milliseconds duration);
    // Sets the wall-clock time alone (a jump the monotonic time does not see).
    void set_system(std::chrono::system_clock::time_point now);
    // Every sleep_for so far, in order.
    std::vector<std::chrono::milliseconds> sleeps() const;

  private:
    mutable std::mutex mutex_;
    mutable std::chrono::system_clock::time_point system_;
    mutable std::chrono::steady_clock::time_point steady_;
    mutable std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace test_support
