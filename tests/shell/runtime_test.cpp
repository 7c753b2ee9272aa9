/*
 * Exercises the task runtime and the elastic pool with real threads: blocking work must not hold
 * up other tasks, exceptions must stay with their task or its future, delays must be kept, and the
 * quiet action must run once per spell of work. Tasks report back through atomics and promises
 * that the test waits on. Those waits are bounded at about a minute, so a lost task shows up as a
 * failed check and not as a hang.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "framework/runtime.h"

TEST(TaskRuntime, BlockingTasksDoNotStarveAShortOne) {
    fw::TaskRuntime runtime;
    // With fewer than 50 threads available, some tasks would never start while the others spin,
    // and started would stay below this number.
    constexpr int kBlocking = 50;
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    // A failed ASSERT_EQ returns early with release still false, and the spinning tasks would then
    // never end.
    struct Release {
        std::atomic<bool>& release;
        ~Release() { release = true; }  // however the test ends, before the runtime waits for its tasks
    } release_at_end{release};
    for (int i = 0; i < kBlocking; ++i) {
        runtime.spawn([&] {
            ++started;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++finished;
        });
    }
    // Every blocking task is running at once, each on a thread of its own.
    for (int i = 0; i < 6000 && started < kBlocking; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(started, kBlocking) << "not every blocking task runs at once";

    std::promise<void> quick;
    // Spawned while all 50 tasks are still spinning, since release is set further down; it can
    // only finish if it does not have to wait for one of their threads.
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
    // Shows that the exception from the task before neither ended the program nor stopped the
    // runtime from taking work.
    runtime.spawn([&] { after.set_value(7); });
    auto ran = after.get_future();
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the next task never ran";
    EXPECT_EQ(ran.get(), 7);
}

TEST(TaskRuntime, BlockingPoolCarriesValuesAndExceptions) {
    fw::TaskRuntime runtime;
    auto value = runtime.spawn_blocking([] { return 42; });
    // The return type is written out because a body that only throws would be deduced as void;
    // both futures have to be of one type for the loop over their addresses.
    auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("x"); });
    // get() would block without limit on a task that never ends, so each future is first waited
    // for with a bound.
    for (auto* future : {&value, &failing})
        ASSERT_EQ(future->wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "a blocking task never ended";
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(TaskRuntime, SpawnAfterWaitsForItsDelay) {
    fw::TaskRuntime runtime;
    // Taken before the task is scheduled, so the measured span includes the full delay.
    auto start = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::time_point> ran;
    runtime.spawn_after(std::chrono::milliseconds(50), [&] { ran.set_value(std::chrono::steady_clock::now()); });
    auto at = ran.get_future();
    ASSERT_EQ(at.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the delayed task never ran";
    // Only the lower bound is checked, as a busy machine may run the task much later than 50 ms.
    EXPECT_GE(at.get() - start, std::chrono::milliseconds(50));
}

// A pool that rests after work runs its quiet action once for that spell, never again while it sits idle,
// and once more after the next spell.
TEST(ElasticPool, RunsItsQuietActionOnceAfterEachSpellOfWork) {
    // Declared before the pool, so it is still there for a quiet action that runs while the pool
    // is being destroyed.
    std::atomic<int> quiet{0};
    fw::ElasticPool pool(
        {.name = "test-quiet", .core_threads = 2, .keep_alive = std::chrono::milliseconds(20), .when_quiet = [&] {
             ++quiet;
         }});
    // Returns the count it last saw, not whether the target was met, so the comparison also
    // catches an action that ran too often.
    auto quiet_reaches = [&](int count) {
        for (int i = 0; i < 6000 && quiet < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return quiet.load();
    };
    auto run_a_spell = [&] {
        std::promise<void> ran;
        for (int i = 0; i < 3; ++i)
            pool.spawn([] {});
        // The fourth task of the spell signals the promise, so the spell returns only after the
        // pool has really done work.
        pool.spawn([&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    };

    run_a_spell();
    ASSERT_EQ(quiet_reaches(1), 1) << "no quiet action after the first spell";
    // Both idle threads wait out their keep-alive many times over: the spell's action is not repeated.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 300 ms is fifteen keep-alives of 20 ms.
    EXPECT_EQ(quiet, 1);

    run_a_spell();
    EXPECT_EQ(quiet_reaches(2), 2) << "no quiet action after the second spell";
}
