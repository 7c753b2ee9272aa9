// The fair reader-writer lock: readers share, a writer excludes, and waiters are served in arrival order.
#include "core/fair_shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::FairSharedMutex;

// Spins until a fresh reader would have to queue, which shows that someone is waiting for the lock; a minute
// at most (a bound on a hang). Whether someone queued.
bool someone_queues(FairSharedMutex& lock) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (lock.try_lock_shared()) {
        lock.unlock_shared();
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(FairSharedMutex, ReadersShareAndAWriterExcludes) {
    FairSharedMutex lock;
    std::shared_lock first(lock);
    ASSERT_TRUE(lock.try_lock_shared()) << "a second reader joins the first";
    lock.unlock_shared();
    EXPECT_FALSE(lock.try_lock()) << "no writer while a reader holds it";
    first.unlock();
    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock_shared());
    lock.unlock();
}

TEST(FairSharedMutex, AReaderArrivingBehindAWaitingWriterWaitsForIt) {
    FairSharedMutex lock;
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard guard(order_mutex);
        order.push_back(std::move(what));
    };

    std::shared_lock held(lock);
    std::thread writer([&] {
        std::unique_lock guard(lock);
        note("writer");
    });
    EXPECT_TRUE(someone_queues(lock)) << "the writer never waited for the lock";
    std::thread reader([&] {
        std::shared_lock guard(lock);
        note("reader");
    });
    // The late reader must not slip in beside the first one while the writer waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard guard(order_mutex);
        EXPECT_TRUE(order.empty());
    }
    held.unlock();
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "reader"}));
}

TEST(FairSharedMutex, ManyThreadsNeverSeeAWriterBesideAnyoneElse) {
    FairSharedMutex lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 4 == 0) {
                    std::unique_lock guard(lock);
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        overlap = true;
                    writers.fetch_sub(1);
                } else {
                    std::shared_lock guard(lock);
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        overlap = true;
                    readers.fetch_sub(1);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap.load());
}

}  // namespace
