// A reader-writer lock that serves waiters first come, first served: a writer that waits is never
// overtaken by readers that arrive after it, and readers queued behind it then see what it wrote.
// It meets the standard SharedMutex requirements, so std::shared_lock and std::unique_lock hold it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

namespace core {

class FairSharedMutex {
  public:
    FairSharedMutex() = default;
    FairSharedMutex(const FairSharedMutex&) = delete;
    FairSharedMutex& operator=(const FairSharedMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

  private:
    struct Waiter {
        bool exclusive = false;
        bool granted = false;
        std::condition_variable wake;
    };

    void acquire(bool exclusive);
    // Grants the lock to the waiters at the head of the queue that can hold it now.
    void grant_waiters();

    std::mutex mutex_;
    std::list<Waiter> queue_;
    std::size_t readers_ = 0;
    bool writer_ = false;
};

}  // namespace core
