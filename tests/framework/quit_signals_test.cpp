// A quit signal ends the event loop as the last window closing does: the run's Exit event comes, with
// 128 + the signal's number, and run returns. A second one during that exit ends the process at once, also
// while the exit waits for a page that does not answer.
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
// `second` from the exit hook; the process ends with what run returned. With `page_never_answers`, a page
// listens for the save before exit and never answers, and `second` comes while the exit waits for it.
[[noreturn]] void run_quit_by(int first, int second, bool page_never_answers = false) {
    auto context = std::make_shared<fw::ApplicationContext>();
    context->permissions.allowed["plugin:event|listen"].push_back(fw::CommandGrant{.local = true, .windows = {"main"}});
    auto made = std::make_unique<fw::headless::HeadlessBackend>();
    auto* backend = made.get();
    auto built = fw::Builder().build(context, fw::standard_paths("com.tarnis.quit-test"), std::move(made));
    if (!built)
        std::_Exit(2);
    built->handle().core()->exit_saves.bound = std::chrono::minutes(5);
    backend->set_event_listener([second](const fw::headless::EmittedEvent& event) {
        if (second != 0 && event.name == "tarnis://save-before-exit")
            std::raise(second);
    });
    int code = built->run([=](const fw::AppHandle& app, const fw::RunEvent& event) {
        if (event.kind == fw::RunEventKind::Ready) {
            fw::quit_on_signals(app);
            if (page_never_answers) {
                fw::Payload listen;
                listen.value = fw::Json{{"event", "tarnis://save-before-exit"}};
                backend->invoke("main", "main", fw::Origin::Local(), "plugin:event|listen", std::move(listen),
                                [](fw::InvokeReply) {});
            }
            // After the listen, which was queued first.
            (void)app.run_on_main([first] { std::raise(first); });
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
    EXPECT_EXIT(run_quit_by(SIGINT, SIGTERM, true), testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
