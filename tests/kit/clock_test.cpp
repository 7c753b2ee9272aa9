// The clock seam: the system clock tells the real time, the manual clock only what the test sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/manual_clock.h"

namespace {

using namespace std::chrono_literals;

TEST(Clock, SystemClockTellsTheRealTime) {
    const auto& clock = core::system_clock();
    auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_NEAR(static_cast<double>(clock.now_ms()), static_cast<double>(real), 1000.0);
}

// A worker thread's task may read the clock while the process ends. The exit handler below is registered
// before the clock first exists, so it runs after every static object made later has been destroyed.
TEST(ClockDeathTest, SystemClockOutlivesTheEndOfTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                core::system_clock().sleep_for(std::chrono::milliseconds(1));
                std::fputs(core::system_clock().now_ms() > 0 ? "read at exit" : "no time", stderr);
            });
            (void)core::system_clock().now_ms();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "read at exit");
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    test_support::ManualClock clock;
    const core::Clock& seam = clock;
    EXPECT_EQ(seam.now_ms(), 1704067200000);
    auto steady = seam.steady_now();

    seam.sleep_for(3s);
    clock.advance(250ms);
    EXPECT_EQ(seam.now_ms(), 1704067203250);
    EXPECT_EQ(seam.steady_now() - steady, 3250ms);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{3s}));

    clock.set_system(std::chrono::system_clock::time_point(0s));
    EXPECT_EQ(seam.now_ms(), 0);
    EXPECT_EQ(seam.steady_now() - steady, 3250ms) << "a wall-clock jump moved the monotonic time";
}

}  // namespace
