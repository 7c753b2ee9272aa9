/*
 * Queues every blocking request, shared or exclusive, and grants from the head under one mutex.
 * The granting thread updates the reader count or writer flag on the waiter's behalf, so ownership
 * is settled before the waiter wakes and removes its own entry.
 */
#include "core/fair_shared_mutex.h"

namespace core {

void FairSharedMutex::acquire(bool exclusive) {
    std::unique_lock guard(mutex_);
    auto waiter = queue_.emplace(queue_.end());
    waiter->exclusive = exclusive;
    grant_waiters();
    waiter->wake.wait(guard, [&] { return waiter->granted; });
    queue_.erase(waiter);
}

void FairSharedMutex::grant_waiters() {
    for (auto& waiter : queue_) {
        // A granted entry stays queued until its thread wakes; it is already counted and must not
        // be counted twice.
        if (waiter.granted)
            continue;
        if (writer_)
            return;
        if (waiter.exclusive) {
            // With one reader holding and a writer then a reader queued, the scan ends at the
            // writer, so the later reader waits too.
            if (readers_ > 0)
                return;
            writer_ = true;
        } else {
            ++readers_;
        }
        waiter.granted = true;
        waiter.wake.notify_one();
    }
}

void FairSharedMutex::lock() {
    acquire(true);
}

bool FairSharedMutex::try_lock() {
    std::lock_guard guard(mutex_);
    // Waiters in the queue go first, even if the lock itself is free.
    if (!queue_.empty() || writer_ || readers_ > 0)
        return false;
    writer_ = true;
    return true;
}

void FairSharedMutex::unlock() {
    std::lock_guard guard(mutex_);
    writer_ = false;
    grant_waiters();
}

void FairSharedMutex::lock_shared() {
    acquire(false);
}

bool FairSharedMutex::try_lock_shared() {
    std::lock_guard guard(mutex_);
    if (!queue_.empty() || writer_)
        return false;
    ++readers_;
    return true;
}

void FairSharedMutex::unlock_shared() {
    std::lock_guard guard(mutex_);
    --readers_;
    grant_waiters();
}

}  // namespace core
