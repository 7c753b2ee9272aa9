// The lock a launcher holds while it probes, starts and waits for its sidecar. Waiting calls get it in
// the order they arrived, so a burst of opens is served first come, first served. Waiting blocks the
// calling worker, which the elastic pool makes up for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sidecar {

class StartLock {
  public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }
    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace sidecar
