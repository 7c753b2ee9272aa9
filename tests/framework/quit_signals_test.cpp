// A quit signal ends the event loop as the last window closing does: the run's Exit event comes, with
// 128 + the signal's number, and run returns. A second one during that exit ends the process at once.
// Each case runs in a child process of its own (signal handlers are the process's).
#include "framework/quit_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "framework/headless/backend.h"
#include "framework/standard_paths.h"

namespace {

// Builds an application on the headless back end, raises `first` once the loop runs and, when given,
// `second` from the exit hook; the process ends with what run returned.
[[noreturn]] void run_quit_by(int first, int second) {
    fw::Builder builder;
    auto built = builder.build(std::make_shared<fw::ApplicationContext>(), fw::standard_paths("com.tarnis.quit-test"),
                               std::make_unique<fw::headless::HeadlessBackend>());
    if (!built)
        std::_Exit(2);
    int code = built->run([first, second](const fw::AppHandle& app, const fw::RunEvent& event) {
        if (event.kind == fw::RunEventKind::Ready) {
            fw::quit_on_signals(app);
            std::raise(first);
        }
        if (event.kind == fw::RunEventKind::Exit) {
            std::fprintf(stderr, "exit hook ran with %d after signal %d\n", event.code, fw::quit_signal());
            if (second != 0) {
                std::raise(second);
                std::fprintf(stderr, "still running after the second signal\n");
                std::_Exit(3);
            }
        }
    });
    std::_Exit(code);
}

TEST(QuitSignals, AQuitSignalRunsTheExitAndASecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int signal_number;
        int exit_code;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(c.signal_number);
        EXPECT_EXIT(
            run_quit_by(c.signal_number, 0), testing::ExitedWithCode(c.exit_code),
            "exit hook ran with " + std::to_string(c.exit_code) + " after signal " + std::to_string(c.signal_number));
    }
    EXPECT_EXIT(run_quit_by(SIGTERM, SIGINT), testing::KilledBySignal(SIGINT), "exit hook ran with 143");
}

}  // namespace
