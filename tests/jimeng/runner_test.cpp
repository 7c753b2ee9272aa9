// The runner against the stand-in tool: command line, environment, limits, decoding, logging.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "jimeng/runner.h"
#include "support/log_capture.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::outcome;
using jimeng_test::ToolRoot;

TEST(Runner, MissingToolCreatesNothing) {
    ToolRoot root;
    auto result = run_jimeng_cli({.timeout_secs = 60, .paths = root.paths(), .args = {"canvas", "ls"}}, {});
    EXPECT_EQ(outcome(result), R"({"kind":"cliMissing","message":"即梦组件未安装（期望路径 )" +
                                   jimeng_cli_exe_path(root.paths()).string() + R"(）——请先下载组件"})");
    // A run with the tool present creates the downloads folder, so the check for the program has
    // to come before any folder is made.
    EXPECT_FALSE(std::filesystem::exists(root.paths().root));
}

TEST(Runner, CommandLineAndEnvironment) {
    ToolRoot root;
    root.install();
    test_support::LogCapture log;
    auto result = run_jimeng_cli(
        {.timeout_secs = 60, .paths = root.paths(), .args = {"canvas", "create", "my canvas", "--credit-token", "t0k"}},
        {});
    EXPECT_EQ(outcome(result), R"({"args":["canvas","create","my canvas","--credit-token","t0k"]})");
    EXPECT_TRUE(std::filesystem::is_directory(root.paths().downloads_dir()));
    auto calls = root.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["stateDir"], root.paths().state_dir().string());
    EXPECT_EQ(calls[0]["stdin"], "");
    // The credit token never reaches the log.
    auto lines = log.messages(logging::Level::Info);
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared, because the text after "in " is the measured duration.
    EXPECT_TRUE(
        lines[0].starts_with(R"(jimeng cli ["canvas", "create", "my canvas", "--credit-token", "***"] exit=0 in )"))
        << lines[0];
}

TEST(Runner, TimeoutKillsTheTool) {
    ToolRoot root;
    root.install();
    // The tool would answer only after far longer than the limit, and than a busy machine takes to end it.
    root.script(R"({"rules":[{"prefix":[],"sleepMs":100000,"stdout":"{\"ok\":true}"}]})");
    auto start = std::chrono::steady_clock::now();
    // The limit is the sum of both fields, 1 s + 500,000,000 ns = 1.5 s, while the message shows
    // whole seconds only.
    auto result = run_jimeng_cli(
        {.timeout_secs = 1, .timeout_nanos = 500'000'000, .paths = root.paths(), .args = {"canvas"}}, {});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome(result),
              R"({"kind":"other","code":-2,"message":"即梦 CLI 命令超时（1s）：canvas","class":"timeout"})");
    // A limit that dropped the nanoseconds would end near 1000 ms and fail here; 1400 leaves a
    // little slack below 1500.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1400));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    JimengSettings capped;
    // The cap shortens the wait to 200 ms, but the message still names the 60 s asked for. With no
    // arguments, nothing follows the colon.
    capped.run_limit_cap = std::chrono::milliseconds(200);
    EXPECT_EQ(outcome(run_jimeng_cli({.timeout_secs = 60, .paths = root.paths(), .args = {}}, capped)),
              R"({"kind":"other","code":-2,"message":"即梦 CLI 命令超时（60s）：","class":"timeout"})");
}

TEST(Runner, LimitsTooLargeForTheClockAreNoLimit) {
    ToolRoot root;
    root.install();
    // 9,000,000,000 s is 9e18 ns, just under the signed 64-bit maximum of about 9.22e18, and the
    // second value overflows in the conversion itself. A wrapped deadline would lie in the past
    // and end the tool at once.
    for (std::uint64_t secs : {std::uint64_t{9'000'000'000}, std::numeric_limits<std::uint64_t>::max()}) {
        auto result = run_jimeng_cli({.timeout_secs = secs, .paths = root.paths(), .args = {"canvas", "ls"}}, {});
        EXPECT_EQ(outcome(result), R"({"args":["canvas","ls"]})") << secs;
    }
}

TEST(Runner, ExitKillsRunningTools) {
    ToolRoot root;
    root.install();
    root.script(R"({"rules":[{"prefix":[],"sleepMs":100000}]})");
    JimengSettings settings;
    test_support::LogCapture log;
    // The run blocks its caller, so the stop flag has to be raised from a second thread, after a
    // pause that lets the tool start.
    std::thread exiting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        settings.stopping->store(true);
    });
    auto start = std::chrono::steady_clock::now();
    auto result = run_jimeng_cli({.timeout_secs = 60, .paths = root.paths(), .args = {"canvas", "ls"}}, settings);
    exiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(outcome(result), R"({"kind":"other","code":-1,"message":"即梦 CLI 已随程序退出而终止"})");
    // A completed run logs one info line; a run ended by program exit logs none.
    EXPECT_TRUE(log.messages(logging::Level::Info).empty());
}

TEST(Runner, DecodingAndSignals) {
    ToolRoot root;
    root.install();
    // Byte ff is not valid UTF-8, so it becomes the replacement character between "a" and "b".
    // Death by signal 9 is reported as 128 + 9 = 137.
    root.script(R"({"rules":[{"prefix":["bad"],"stdoutHex":"61ff62","exit":3},)"
                R"({"prefix":["die"],"stderr":"dying","signal":9}]})");
    EXPECT_EQ(outcome(run_jimeng_cli({.timeout_secs = 60, .paths = root.paths(), .args = {"bad"}}, {})),
              R"({"kind":"other","code":3,"message":"a�b"})");
    EXPECT_EQ(outcome(run_jimeng_cli({.timeout_secs = 60, .paths = root.paths(), .args = {"die"}}, {})),
              R"({"kind":"other","code":137,"message":"dying"})");
}

TEST(Runner, CallsOverlap) {
    ToolRoot root;
    root.install();
    root.script(R"({"rules":[{"prefix":[],"sleepMs":700,"stdout":"{\"ok\":true}"}]})");
    std::thread other([&] { run_jimeng_cli({.timeout_secs = 60, .paths = root.paths(), .args = {"a"}}, {}); });
    run_jimeng_cli({.timeout_secs = 60, .paths = root.paths(), .args = {"b"}}, {});
    other.join();
    auto calls = root.calls();
    ASSERT_EQ(calls.size(), 2u);
    // Two spans overlap exactly when each starts before the other ends. If the runs were
    // serialised, one of these two checks would fail, whichever call was logged first.
    EXPECT_LT(calls[0]["startMs"].get<std::int64_t>(), calls[1]["endMs"].get<std::int64_t>());
    EXPECT_LT(calls[1]["startMs"].get<std::int64_t>(), calls[0]["endMs"].get<std::int64_t>());
}

}  // namespace
