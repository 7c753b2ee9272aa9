/*
 * Holds a wall-clock and a monotonic time under one mutex and moves both by the same amount,
 * except when the wall clock is set alone.
 */
#include "support/manual_clock.h"

namespace test_support {

// The monotonic time starts far from its epoch, so code may subtract lifetimes from it.
ManualClock::ManualClock(std::chrono::system_clock::time_point start)
    : system_(start), steady_(std::chrono::steady_clock::time_point(std::chrono::hours(1000))) {}

std::chrono::system_clock::time_point ManualClock::now_system() const {
    std::lock_guard lock(mutex_);
    return system_;
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

// Const like the interface it overrides, hence the mutable members. Sleeps add up rather than
// overlap: two threads sleeping 100ms each move the clock by 200ms.
void ManualClock::sleep_for(std::chrono::milliseconds duration) const {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    system_ += duration;
    steady_ += duration;
}

void ManualClock::advance(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    system_ += duration;
    steady_ += duration;
}

void ManualClock::set_system(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    system_ = now;
}

std::vector<std::chrono::milliseconds> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace test_support
