/*
 * Follows the program from setup to exit on the headless backend: a window that cannot be hidden,
 * a configuration without a main window, the order of the run events, the rule that the last
 * window ends the loop, and what setup has registered by the time calls are answered. Faults and
 * hooks are passed to the HeadlessApp constructor because the start runs inside it, and a later
 * change would miss the setup.
 */
#include <gtest/gtest.h>

#include "context/context.h"
#include "relay/built_in_relay.h"
#include "relay/device.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

using test_support::HeadlessApp;
using test_support::LogCapture;

TEST(Startup, HideFailureIsAWarningAndTheFallbackStillRuns) {
    LogCapture logs;
    auto options = HeadlessApp::default_options();
    // The expected warning contains this delay as "100ms", so both have to change together.
    options.reveal_fallback_delay = std::chrono::milliseconds(100);
    // The failure must be in place before setup hides the window.
    HeadlessApp app(options, {.prepare_backend = [](fw::headless::HeadlessBackend& backend) {
                        backend.fail_window_op("main", fw::WindowOp::Hide, "hide refused");
                    }});
    const std::string warning = "frontend_ready timeout after 100ms, forcing main window reveal";
    for (int i = 0; i < 3000 && !logs.contains(warning); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(logs.contains("failed to hide main window on startup: hide refused"));
    EXPECT_TRUE(logs.contains(warning));
}

TEST(Startup, MissingMainWindowEntryEndsAtReadyWithoutWindows) {
    auto context = std::make_shared<fw::ApplicationContext>(context::build_generated_context());
    // Works on a freshly built context of its own, so removing the window entries does not reach
    // the other tests.
    context->config.windows.clear();
    auto options = HeadlessApp::default_options();
    options.context = context;
    // Capturing starts before the app is built and is read after wait_exit, so the whole start and
    // its failure fall inside it.
    testing::internal::CaptureStderr();
    HeadlessApp app(options);
    int code = app.wait_exit();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_NE(err.find("missing main window config"), std::string::npos);
    EXPECT_TRUE(app.backend().window_labels().empty());
}

TEST(Startup, ExitAppRunsTheHookOnExitRequestedThenExit) {
    // The hook and the test body may run on different threads, so both take this lock before
    // touching seen. Both variables are declared before the app and outlive the hook that refers
    // to them.
    std::mutex mutex;
    std::vector<fw::RunEventKind> seen;
    HeadlessApp app(HeadlessApp::default_options(),
                    {.run_hook = [&](const fw::AppHandle& handle, const fw::RunEvent& event) {
                        std::lock_guard lock(mutex);
                        seen.push_back(event.kind);
                        // The hook passes each event on to the real exit handling, so the services
                        // are stopped here as well.
                        app_lib::stop_services_on_exit(handle, event);
                    }});
    EXPECT_TRUE(app.invoke("exit_app").ok);
    EXPECT_EQ(app.wait_exit(), 0);
    std::lock_guard lock(mutex);
    // The whole list is compared, so an extra, repeated or reordered event fails too.
    EXPECT_EQ(seen, (std::vector<fw::RunEventKind>{fw::RunEventKind::Ready, fw::RunEventKind::ExitRequested,
                                                   fw::RunEventKind::Exit}));
}

TEST(Startup, LastWindowClosingEndsTheLoopButNotBefore) {
    HeadlessApp app;
    fw::WindowConfig desk;
    desk.label = "sorn-director";
    ASSERT_TRUE(app.handle().create_window(desk));
    ASSERT_TRUE(app.handle().window("main")->close());
    app.sync_with_loop();
    // The second pass gives anything that closing main had queued a chance to run before the loop
    // is tested.
    app.sync_with_loop();
    EXPECT_TRUE(app.backend().post([] {}));  // still running
    ASSERT_TRUE(app.handle().window("sorn-director")->close());
    EXPECT_EQ(app.wait_exit(), 0);
}

TEST(Startup, SetupRegistersTheRelayConfigAndTheDeviceIdentityBeforeTheWindow) {
    // The identity is made once a process: an earlier start in this test program may have made it already.
    const bool made_by_this_start = relay::device_identity() == nullptr;
    LogCapture logs;
    HeadlessApp app;
    auto reply = app.invoke("get_relay_server_url");
    EXPECT_TRUE(reply.ok);
    // The reply is JSON, so the address is dumped as a JSON string, quotes included, before
    // comparing.
    EXPECT_EQ(reply.json, fw::Json(std::string(relay::built_in_relay_url())).dump());
    auto events = logs.events();
    // Gives the position of the first message with this prefix, or -1 if there is none; positions
    // stand for the order of logging.
    auto index_of = [&](std::string_view prefix) {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].message.starts_with(prefix))
                return static_cast<int>(i);
        }
        return -1;
    };
    int relay = index_of("relay server URL (built-in): ");
    int device = index_of("Device identity initialized: device_id=");
    ASSERT_GE(relay, 0);
    // If an earlier test made the identity, this start has no such line to log and device may be
    // -1, so the order is checked only when the identity is new.
    if (made_by_this_start) {
        ASSERT_GT(device, relay);
    }
    // The local variable relay does not get in the way: a name before :: is looked up among
    // namespaces and types only.
    EXPECT_TRUE(relay::device_identity());
    EXPECT_TRUE(app.backend().window_record("main"));
}
