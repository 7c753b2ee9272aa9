#include <gtest/gtest.h>

#include "context/context.h"
#include "relay/build_settings.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

using test_support::HeadlessApp;
using test_support::LogCapture;

TEST(Startup, HideFailureIsAWarningAndTheFallbackStillRuns) {
    LogCapture logs;
    // The failure must be in place before setup hides the window: inject it through the backend factory.
    commands::logs::InstalledLogs outputs{std::make_shared<commands::logs::LogBuffer>(1024),
                                          std::make_shared<commands::logs::ProjectLogWriter>()};
    auto options = HeadlessApp::default_options();
    options.reveal_fallback_delay = std::chrono::milliseconds(100);
    fw::headless::HeadlessBackend* backend = nullptr;
    options.make_backend = [&] {
        auto made = std::make_unique<fw::headless::HeadlessBackend>();
        made->fail_window_op("main", fw::WindowOp::Hide, "hide refused");
        backend = made.get();
        return made;
    };
    auto app = app_lib::build_application(options, outputs);
    ASSERT_TRUE(app);
    std::thread loop([&] { app->run(app_lib::stop_services_on_exit); });
    backend->wait_started();
    for (int i = 0; i < 100 && !logs.contains("frontend_ready timeout after 100ms, forcing main window reveal"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(logs.contains("failed to hide main window on startup: hide refused"));
    EXPECT_TRUE(logs.contains("frontend_ready timeout after 100ms, forcing main window reveal"));
    (void)app->handle().exit(0);
    loop.join();
}

TEST(Startup, MissingMainWindowEntryEndsAtReadyWithoutWindows) {
    auto context = std::make_shared<fw::ApplicationContext>(context::build_generated_context());
    context->config.windows.clear();
    commands::logs::InstalledLogs outputs{std::make_shared<commands::logs::LogBuffer>(1024),
                                          std::make_shared<commands::logs::ProjectLogWriter>()};
    auto options = HeadlessApp::default_options();
    options.context = context;
    fw::headless::HeadlessBackend* backend = nullptr;
    options.make_backend = [&] {
        auto made = std::make_unique<fw::headless::HeadlessBackend>();
        backend = made.get();
        return made;
    };
    auto app = app_lib::build_application(options, outputs);
    ASSERT_TRUE(app);
    testing::internal::CaptureStderr();
    int code = app->run(app_lib::stop_services_on_exit);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_NE(err.find("missing main window config"), std::string::npos);
    EXPECT_TRUE(backend->window_labels().empty());
}

TEST(Startup, ExitAppRunsTheHookOnExitRequestedThenExit) {
    commands::logs::InstalledLogs outputs{std::make_shared<commands::logs::LogBuffer>(1024),
                                          std::make_shared<commands::logs::ProjectLogWriter>()};
    auto options = HeadlessApp::default_options();
    fw::headless::HeadlessBackend* backend = nullptr;
    options.make_backend = [&] {
        auto made = std::make_unique<fw::headless::HeadlessBackend>();
        backend = made.get();
        return made;
    };
    auto app = app_lib::build_application(options, outputs);
    ASSERT_TRUE(app);
    std::vector<fw::RunEventKind> seen;
    std::promise<int> code;
    std::thread loop([&] {
        code.set_value(app->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
            seen.push_back(event.kind);
            app_lib::stop_services_on_exit(handle, event);
        }));
    });
    backend->wait_started();
    auto reply = backend->invoke("main", "main", fw::Origin::Local(), "exit_app", {}).get();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(code.get_future().get(), 0);
    loop.join();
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
    app.sync_with_loop();
    EXPECT_TRUE(app.backend().post([] {}));  // still running
    ASSERT_TRUE(app.handle().window("sorn-director")->close());
    EXPECT_EQ(app.wait_exit(), 0);
}

TEST(Startup, SetupRegistersTheRelayConfigAndTheDeviceIdentityBeforeTheWindow) {
    LogCapture logs;
    HeadlessApp app;
    auto reply = app.invoke("get_relay_server_url");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, fw::Json(std::string(relay::build::kRelayUrl)).dump());
    auto events = logs.events();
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
    ASSERT_GT(device, relay);
    EXPECT_TRUE(app.backend().window_record("main"));
}
