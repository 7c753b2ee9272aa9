/*
 * Checks how commands registered as async behave around their replies: when arguments fail, when a
 * body throws, when calls overlap and when the calling window is gone. Each test registers one
 * small command and invokes it through a headless app. Where timing matters, a gate holds the body
 * until the test opens it, so the order of events is forced rather than hoped for. What a body
 * captures by reference is declared before the app and so outlives it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "test_rows.h"

namespace args = app_lib::args;

namespace {

// Holds command bodies back until the test lets them go. The mutex guards the count, which only
// grows, so a release that comes before the wait is not lost.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int open = 0;
    // Returns once there have been at least n releases. It has no time limit, so a body waiting
    // here ends only if the test releases the gate.
    void wait_open(int n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        ++open;
        cv.notify_all();
    }
};

}  // namespace

// The failing call must leave the body untouched, which the flag proves; the second call then
// shows that the same command works once its argument is there.
TEST(AsyncCommands, ArgumentsAreReadInTheTaskAndFailuresRejectLater) {
    std::atomic<bool> body_ran{false};
    std::vector<app_lib::CommandSpec> rows;
    rows.push_back(app_lib::async(
        "generate_probe", 5,
        [&](const fw::AppHandle&, const std::string& text) {
            body_ran = true;
            return text;
        },
        args::app(), args::text("request")));
    auto app = test_rows::make_app(std::make_shared<app_lib::Dispatcher>(std::move(rows)));
    auto reply = app.invoke("generate_probe");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(
        reply.json,
        R"("invalid args `request` for command `generate_probe`: command generate_probe missing required key request")");
    EXPECT_FALSE(body_ran);
    EXPECT_EQ(app.invoke("generate_probe", {{"request", "hi"}}).json, R"("hi")");
}

// The exception's text becomes the rejection, with the command's name in front. The later call
// succeeds, so the throw did not take down the app or the command.
TEST(AsyncCommands, AThrowingBodyRejectsOnlyItsOwnCall) {
    std::vector<app_lib::CommandSpec> rows;
    rows.push_back(app_lib::async(
        "throwing_probe", 5,
        [](bool fail) -> Result<int> {
            if (fail)
                throw std::runtime_error("boom");
            return 1;
        },
        args::flag("fail")));
    auto app = test_rows::make_app(std::make_shared<app_lib::Dispatcher>(std::move(rows)));
    auto failed = app.invoke("throwing_probe", {{"fail", true}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.json, R"("command throwing_probe ended abnormally: boom")");
    EXPECT_EQ(app.invoke("throwing_probe", {{"fail", false}}).json, "1");
}

// Only the call with id "first" waits at the gate. If calls of one command were queued behind each
// other, the second could not be answered before the release.
TEST(AsyncCommands, OverlappingCallsOfOneCommandRunTogether) {
    Gate gate;
    std::atomic<int> running{0};
    std::vector<app_lib::CommandSpec> rows;
    rows.push_back(app_lib::async(
        "slow_probe", 5,
        [&](const std::string& id) {
            ++running;
            if (id == "first")
                gate.wait_open(1);
            return id;
        },
        args::text("id")));
    auto app = test_rows::make_app(std::make_shared<app_lib::Dispatcher>(std::move(rows)));
    // Declared after the app, so it is destroyed before it, even when an ASSERT returns early.
    // After a normal run it releases a second time, which is harmless: the count goes to 2 and the
    // wait needs only 1.
    struct Release {
        Gate& gate;
        ~Release() { gate.release(); }  // however the test ends, before the app waits for its tasks
    } release_at_end{gate};
    fw::Payload first, second;
    first.value = fw::Json{{"id", "first"}};
    second.value = fw::Json{{"id", "second"}};
    auto first_reply = app.invoke_async("slow_probe", std::move(first));
    auto second_reply = app.invoke_async("slow_probe", std::move(second));
    // The second call is answered while the first is still waiting.
    EXPECT_EQ(test_support::HeadlessApp::reply_within(second_reply, "the second slow_probe").json, R"("second")");
    // The second reply does not prove that the first body has started, so this polls for up to a
    // minute (6000 times 10 ms). Otherwise the timeout checked below could merely mean a late
    // start.
    for (int i = 0; i < 6000 && running < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(running, 2) << "the first call never ran";
    EXPECT_EQ(first_reply.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    gate.release();
    EXPECT_EQ(test_support::HeadlessApp::reply_within(first_reply, "the first slow_probe").json, R"("first")");
}

TEST(AsyncCommands, ReplyAfterTheCallingWindowClosed) {
    Gate gate;
    std::vector<app_lib::CommandSpec> rows;
    rows.push_back(app_lib::async("wait_probe", 5, [&] {
        gate.wait_open(1);
        return std::string("done");
    }));
    auto app = test_rows::make_app(std::make_shared<app_lib::Dispatcher>(std::move(rows)));
    fw::WindowConfig desk;
    desk.label = "director-desk-6";
    ASSERT_TRUE(app.handle().create_window(desk));
    // The call is made in the name of the window that is closed next. The gate opens only after
    // the close, so the body cannot finish while the window is still there.
    auto reply = app.invoke_async("wait_probe", {}, "director-desk-6");
    ASSERT_TRUE(app.handle().window("director-desk-6")->close());
    gate.release();
    EXPECT_EQ(test_support::HeadlessApp::reply_within(reply, "wait_probe").json, R"("done")");
}
