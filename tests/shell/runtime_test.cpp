#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "framework/runtime.h"

TEST(TaskRuntime, BlockingTasksDoNotStarveAShortOne) {
    fw::TaskRuntime runtime;
    constexpr int kBlocking = 50;
    std::latch all_started(kBlocking);
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    for (int i = 0; i < kBlocking; ++i) {
        runtime.spawn([&] {
            all_started.count_down();
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++finished;
        });
    }
    // Every blocking task is running at once, each on a thread of its own.
    all_started.wait();

    std::promise<void> quick;
    runtime.spawn([&] { quick.set_value(); });
    EXPECT_EQ(quick.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    release = true;
    for (int i = 0; i < 6000 && finished < kBlocking; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(finished, kBlocking);
}

TEST(TaskRuntime, AThrowingTaskEndsOnlyItself) {
    fw::TaskRuntime runtime;
    runtime.spawn([] { throw std::runtime_error("boom"); });
    std::promise<int> after;
    runtime.spawn([&] { after.set_value(7); });
    EXPECT_EQ(after.get_future().get(), 7);
}

TEST(TaskRuntime, BlockingPoolCarriesValuesAndExceptions) {
    fw::TaskRuntime runtime;
    EXPECT_EQ(runtime.spawn_blocking([] { return 42; }).get(), 42);
    auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("x"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(TaskRuntime, SpawnAfterWaitsForItsDelay) {
    fw::TaskRuntime runtime;
    auto start = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::time_point> ran;
    runtime.spawn_after(std::chrono::milliseconds(50), [&] { ran.set_value(std::chrono::steady_clock::now()); });
    EXPECT_GE(ran.get_future().get() - start, std::chrono::milliseconds(50));
}
