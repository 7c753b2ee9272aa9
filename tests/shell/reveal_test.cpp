/*
 * Checks what makes the hidden main window visible: its own page loads, the frontend_ready call,
 * and a timed fallback for when neither has come. Each test starts a HeadlessApp, drives it
 * through its backend or by invoke, then reads the window record, the operation counts or the
 * captured log. The LogCapture is declared before the app, so it also covers what is logged during
 * the start. Tests whose own steps must come before the fallback give it a HeldClock and release
 * that clock once those steps are done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "context/context.h"
#include "core/clock.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

using fw::PageLoadEvent;
using fw::WindowOp;
using test_support::HeadlessApp;
using test_support::LogCapture;

namespace {

constexpr const char* kTimeout = "frontend_ready timeout after {}ms, forcing main window reveal";

// A window without a record also gives false, so a false result alone does not prove that the
// window exists; the first test asserts the record separately.
bool main_visible(HeadlessApp& app) {
    auto record = app.backend().window_record("main");
    return record && record->visible;
}

std::string fallback_warning(std::chrono::milliseconds delay) {
    return fmt::format("frontend_ready timeout after {}ms, forcing main window reveal", delay.count());
}

app_lib::StartOptions with_fallback(std::chrono::milliseconds delay, const core::Clock* clock = &core::system_clock()) {
    auto options = HeadlessApp::default_options();
    options.reveal_fallback_delay = delay;
    options.reveal_clock = clock;
    return options;
}

// A clock whose waits last until the test lets them end (a minute at most), so the fallback runs after the
// test's own steps however slow the machine, never before them. The fallback's thread may outlive the test:
// each test's clock is a static that outlives it.
class HeldClock final : public core::Clock {
  public:
    std::chrono::system_clock::time_point now_system() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
    // Ignores the requested delay: the wait ends on release() or after 60 seconds, so a test that
    // never releases cannot hold the fallback's thread forever.
    void sleep_for(std::chrono::milliseconds) const override { (void)released_.wait_for(std::chrono::seconds(60)); }
    void release() {
        // A promise accepts one value and throws on a second, so the exchange lets just the first
        // call through.
        if (!released_once_.exchange(true))
            done_.set_value();
    }

  private:
    std::atomic<bool> released_once_{false};
    std::promise<void> done_;
    // Initialised from done_, which therefore has to stay declared above it. It is a shared_future
    // because waiting on it leaves it usable for later waits.
    std::shared_future<void> released_ = done_.get_future().share();
};

// Until `seen` holds, a minute at most (a bound on a hang).
bool within_a_minute(const std::function<bool()>& seen) {
    // 3000 rounds of 20 ms make the minute. The condition is asked once more after the loop, so a
    // change during the last sleep still counts.
    for (int i = 0; i < 3000 && !seen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return seen();
}

}  // namespace

TEST(Reveal, MainWindowStartsHiddenAndPageLoadsRevealIt) {
    LogCapture logs;
    HeadlessApp app;
    ASSERT_TRUE(app.backend().window_record("main"));
    EXPECT_FALSE(main_visible(app));

    app.backend().trigger_page_load("main", PageLoadEvent::Started, "app://localhost/");
    app.backend().trigger_page_load("main", PageLoadEvent::Finished, "app://localhost/");
    app.sync_with_loop();
    EXPECT_TRUE(main_visible(app));
    // Started and Finished each reveal the window, and the second does so although it is already
    // visible, hence two of each operation.
    EXPECT_EQ(app.backend().op_count("main", WindowOp::Show), 2);
    EXPECT_EQ(app.backend().op_count("main", WindowOp::SetFocus), 2);
    EXPECT_EQ(logs.count("main page loaded, revealing main window"), 2);
}

TEST(Reveal, PageLoadsOfOtherWindowsRevealNothing) {
    LogCapture logs;
    HeadlessApp app;
    app.backend().trigger_page_load("director-desk-6", PageLoadEvent::Finished, "app://localhost/desk6/");
    app.sync_with_loop();
    EXPECT_FALSE(main_visible(app));
    EXPECT_FALSE(logs.contains("main page loaded, revealing main window"));
}

TEST(Reveal, FrontendReadyFromAnyLocalWindowReveals) {
    LogCapture logs;
    HeadlessApp app;
    // The call is made under another window's label, yet it is the main window that has to appear.
    auto reply = app.invoke("frontend_ready", fw::Json::object(), "director-desk-3d");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
    EXPECT_TRUE(main_visible(app));
    EXPECT_TRUE(logs.contains("frontend_ready received, revealing main window"));
}

TEST(Reveal, FallbackRevealsAHiddenWindow) {
    LogCapture logs;
    auto delay = std::chrono::milliseconds(200);
    HeadlessApp app(with_fallback(delay));
    EXPECT_TRUE(within_a_minute([&] { return main_visible(app); }));
    // Read as soon as the window is visible, so the fallback has to log its warning before it
    // shows the window.
    EXPECT_TRUE(logs.contains(fallback_warning(delay)));
}

TEST(Reveal, FallbackIsSilentWhenAlreadyVisible) {
    LogCapture logs;
    auto delay = std::chrono::milliseconds(200);
    static HeldClock clock;
    HeadlessApp app(with_fallback(delay, &clock));
    // Revealing before the release means the fallback finds the window visible when its wait ends.
    app.invoke("frontend_ready");
    clock.release();
    // Absence can only be checked after giving the fallback time to act: 200 ms times 3 is 600 ms
    // from the release.
    std::this_thread::sleep_for(delay * 3);
    EXPECT_FALSE(logs.contains(fallback_warning(delay)));
    EXPECT_EQ(app.backend().op_count("main", WindowOp::Show), 1);
}

TEST(Reveal, FallbackRevealsWhenVisibilityCannotBeRead) {
    LogCapture logs;
    auto delay = std::chrono::milliseconds(200);
    static HeldClock clock;
    HeadlessApp app(with_fallback(delay, &clock));
    app.invoke("frontend_ready");
    // Set after the reveal and before the release: the window is visible by then, so the
    // unreadable state is what makes the fallback speak up. The test waits for the log line
    // because visibility would prove nothing here.
    app.backend().fail_window_query("main", fw::WindowQuery::IsVisible, "query failed");
    clock.release();
    EXPECT_TRUE(within_a_minute([&] { return logs.contains(fallback_warning(delay)); }));
}

TEST(Reveal, ShowAndFocusFailuresAreWarnings) {
    LogCapture logs;
    HeadlessApp app;
    app.backend().fail_window_op("main", WindowOp::Show, "cannot show");
    app.backend().fail_window_op("main", WindowOp::SetFocus, "cannot focus");
    auto reply = app.invoke("frontend_ready");
    EXPECT_EQ(reply.json, "null");
    EXPECT_TRUE(logs.contains("failed to show main window: cannot show"));
    EXPECT_TRUE(logs.contains("failed to focus main window: cannot focus"));
    // A failed show does not skip the focus step, and the backend counts the attempt even though
    // it fails.
    EXPECT_EQ(app.backend().op_count("main", WindowOp::SetFocus), 1);
}

TEST(Reveal, AfterTheMainWindowClosedFrontendReadyStillRepliesNull) {
    LogCapture logs;
    HeadlessApp app;
    // Another window keeps the program running when main closes.
    fw::WindowConfig desk;
    desk.label = "director-desk-6";
    ASSERT_TRUE(app.handle().create_window(desk));
    ASSERT_TRUE(app.handle().window("main")->close());
    app.sync_with_loop();
    auto reply = app.invoke("frontend_ready");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
    EXPECT_TRUE(logs.contains("main window not found while trying to reveal UI"));
}
