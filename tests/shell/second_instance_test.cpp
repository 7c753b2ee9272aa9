/*
 * Plays a second launch against a running instance: a HeadlessApp in this process holds the
 * single-instance lock while a real child process starts on the same runtime folder. With
 * --hand-over the child passes its launch on, exits with 0 and the running app shows its window;
 * without it the child reports the busy folder and fails. The runtime folder variable has to be
 * set before the app is built, or the two would not meet.
 */
#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/headless_app.h"
#include "support/headless_runner.h"
#include "support/log_capture.h"

using test_support::HeadlessApp;

TEST(SecondInstance, ASecondProcessHandsOverAndExitsZero) {
    // tarnis-headless does what the program does on a second launch when asked to hand over.
    test_support::HeadlessRunner second;
    ::setenv("XDG_RUNTIME_DIR", second.runtime_dir().c_str(), 1);
    auto options = HeadlessApp::default_options();
    options.single_instance = true;
    HeadlessApp app(options);
    // Hidden at first, so a visible window later on can only come from the second launch.
    ASSERT_FALSE(app.backend().window_record("main")->visible);

    auto run = second.run({test_support::invoke("frontend_ready")}, {"--hand-over"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(run.timed_out);
    // It ended in its build step: no reply was ever printed.
    EXPECT_TRUE(run.lines.empty());
    // The child may exit before the running app has acted on the message, so the window is polled
    // for up to 6000 times 10 ms, one minute.
    for (int i = 0; i < 6000 && !app.backend().window_record("main")->visible; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto main = app.backend().window_record("main");
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
}

TEST(SecondInstance, ASecondHeadlessRunOnABusyRuntimeFolderSaysSoAndFails) {
    test_support::HeadlessRunner second;
    ::setenv("XDG_RUNTIME_DIR", second.runtime_dir().c_str(), 1);
    auto options = HeadlessApp::default_options();
    options.single_instance = true;
    HeadlessApp app(options);

    // Without --hand-over the same launch must not reach the running app.
    auto run = second.run({test_support::invoke("frontend_ready")}, {});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_NE(
        run.stderr_text.find("another instance is running on the runtime folder " + second.runtime_dir().string()),
        std::string::npos)
        << run.stderr_text;
    // The running instance was left alone.
    EXPECT_FALSE(app.backend().window_record("main")->visible);
}

// A launch from a working folder that was deleted still hands over, naming the folder as the shell knew it.
TEST(SecondInstance, ALaunchFromADeletedWorkingFolderHandsOver) {
    test_support::HeadlessRunner second;
    ::setenv("XDG_RUNTIME_DIR", second.runtime_dir().c_str(), 1);
    auto options = HeadlessApp::default_options();
    options.single_instance = true;
    // Has to exist before the app, as the hand-over is recognised by a line the running app logs.
    test_support::LogCapture logs;
    HeadlessApp app(options);

    const auto gone = second.home() / "gone";
    // In the script "$1" is the folder and "$2" the program; the extra "sh" fills "$0". cd sets
    // PWD to the folder, and rmdir then removes it from under the shell, so the path survives only
    // as a name. exec puts the program in the shell's place, which makes the exit code checked
    // below the program's own.
    auto run =
        platform::run_process({.program = "sh",
                               .args = {"-c", "mkdir \"$1\" && cd \"$1\" && rmdir \"$1\" && exec \"$2\" --hand-over",
                                        "sh", gone.string(), test_support::HeadlessRunner::program().string()},
                               .timeout = std::chrono::seconds(60)});
    // The result is dereferenced next, so a process that could not be run has to end the test
    // here.
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->stderr_text;
    const std::string handed = "second instance started in " + gone.string();
    for (int i = 0; i < 6000 && !logs.contains(handed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logs.contains(handed));
    for (int i = 0; i < 6000 && !app.backend().window_record("main")->visible; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The log line and the reveal are waited for separately, because the one does not prove that
    // the other has already happened.
    EXPECT_TRUE(app.backend().window_record("main")->visible);
}
