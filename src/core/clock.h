// The clock seam: everything that reads the time or waits takes a Clock, so tests can set and advance
// time instead of sleeping. Production code uses system_clock().
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace core {

class Clock {
  public:
    virtual ~Clock() = default;
    // Wall-clock time, for timestamps that leave the process.
    virtual std::chrono::system_clock::time_point now_system() const = 0;
    // Monotonic time, for deadlines and lifetimes.
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
    // Pauses the calling thread (a test clock advances instead).
    virtual void sleep_for(std::chrono::milliseconds duration) const = 0;

    // Milliseconds since the Unix epoch.
    std::int64_t now_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_system().time_since_epoch()).count();
    }
};

class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point now_system() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
};

// The process-wide system clock. It is never destroyed: a task on a worker thread that starts late on a
// busy machine may still read it while the process ends and static objects are being destroyed.
inline const Clock& system_clock() {
    static const Clock& clock = *new SystemClock();
    return clock;
}

}  // namespace core
