// A quit signal ends the event loop as the last window closing does: the run's Exit event comes, with
// 128 + the signal's number, and run returns. A second one cuts short only the wait for a page that does not
// answer, never the exit hook; a third ends the process at once, its children stopped first.
// Each case runs in a child process of its own (signal handlers are the process's).
#include "framework/quit_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/headless/backend.h"
#include "framework/standard_paths.h"
#include "support/log_capture.h"

namespace {

// The signals of one case: `first` once the loop runs; `at_save`, when given, as the exit asks a page that
// listens for the save before exit and never answers; `in_exit`, when given, from the exit hook.
struct Signals {
    int first = 0;
    int at_save = 0;
    int in_exit = 0;
};

// Builds an application on the headless back end, raises the signals and ends with what run returned.
[[noreturn]] void run_quit_by(Signals signals) {
    auto context = std::make_shared<fw::ApplicationContext>();
    context->permissions.allowed["plugin:event|listen"].push_back(fw::CommandGrant{.local = true, .windows = {"main"}});
    auto made = std::make_unique<fw::headless::HeadlessBackend>();
    auto* backend = made.get();
    auto built = fw::Builder().build(context, fw::standard_paths("com.tarnis.quit-test"), std::move(made));
    if (!built)
        std::_Exit(2);
    // Tells a wait cut short from one that ran out.
    auto log = std::make_shared<test_support::LogCapture>();
    built->handle().core()->exit_saves.bound = std::chrono::minutes(1);
    backend->set_event_listener([signals](const fw::headless::EmittedEvent& event) {
        if (signals.at_save != 0 && event.name == "tarnis://save-before-exit")
            std::raise(signals.at_save);
    });
    int code = built->run([=](const fw::AppHandle& app, const fw::RunEvent& event) {
        if (event.kind == fw::RunEventKind::Ready) {
            fw::quit_on_signals(app, [] { std::fprintf(stderr, "children stopped\n"); });
            if (signals.at_save != 0) {
                fw::Payload listen;
                listen.value = fw::Json{{"event", "tarnis://save-before-exit"}};
                backend->invoke("main", "main", fw::Origin::Local(), "plugin:event|listen", std::move(listen),
                                [](fw::InvokeReply) {});
            }
            // After the listen, which was queued first.
            (void)app.run_on_main([first = signals.first] { std::raise(first); });
        }
        if (event.kind == fw::RunEventKind::Exit) {
            std::fprintf(stderr, "exit hook ran with %d after signal %d%s\n", event.code, fw::quit_signal(),
                         log->contains("the wait for main page(s) cut short: ending without their saves")
                             ? ", the wait for the pages cut short"
                             : "");
            if (signals.in_exit != 0) {
                std::raise(signals.in_exit);
                // A third signal ends the process from the watching thread meanwhile; a second lets the hook end.
                if (signals.at_save != 0) {
                    std::this_thread::sleep_for(std::chrono::minutes(1));
                    std::fprintf(stderr, "still running after the third signal\n");
                    std::_Exit(3);
                }
            }
        }
    });
    std::_Exit(code);
}

TEST(QuitSignals, AQuitSignalRunsTheExitWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int signal_number;
        int exit_code;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(c.signal_number);
        EXPECT_EXIT(
            run_quit_by({.first = c.signal_number}), testing::ExitedWithCode(c.exit_code),
            "exit hook ran with " + std::to_string(c.exit_code) + " after signal " + std::to_string(c.signal_number));
    }
}

TEST(QuitSignals, ASecondSignalCutsTheWaitForThePagesNeverTheExitHook) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // While a page does not answer, the exit goes on at once to its hook, with the first signal's code.
    EXPECT_EXIT(run_quit_by({.first = SIGINT, .at_save = SIGTERM}), testing::ExitedWithCode(130),
                "exit hook ran with 130 after signal 2, the wait for the pages cut short");
    // During the hook it changes nothing: the hook ends and run returns.
    EXPECT_EXIT(run_quit_by({.first = SIGTERM, .in_exit = SIGINT}), testing::ExitedWithCode(143),
                "exit hook ran with 143");
}

TEST(QuitSignals, AThirdSignalStopsTheChildrenAndEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_quit_by({.first = SIGINT, .at_save = SIGINT, .in_exit = SIGINT}), testing::KilledBySignal(SIGINT),
                "exit hook ran with 130(.|\n)*children stopped");
}

}  // namespace
