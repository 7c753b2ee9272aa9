// The process runner with real child programs.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessSpec;
using platform::run_process;

ProcessSpec shell(std::string script) {
    return ProcessSpec{.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

// Whether the process is gone (or only a zombie waiting for a parent that will not reap it).
bool process_ended(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    stat >> pid_field >> name >> state;
    return state == "Z";
}

TEST(Process, ExitCodes) {
    struct Case {
        const char* name;
        const char* script;
        int exit_code;
        std::optional<int> signal;
    };
    const Case cases[] = {
        {"success", "exit 0", 0, std::nullopt},
        {"failure", "exit 3", 3, std::nullopt},
        {"terminated", "kill -TERM $$", 128 + SIGTERM, SIGTERM},
        {"killed", "kill -KILL $$", 128 + SIGKILL, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_process(shell(c.script));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->exit_code, c.exit_code);
        EXPECT_EQ(result->signal, c.signal);
        EXPECT_FALSE(result->timed_out);
    }
}

TEST(Process, StdinFeedsTheChildAndOutputsAreCapturedApart) {
    std::string big(1 << 20, 'x');  // larger than a pipe buffer both ways
    auto result = run_process(ProcessSpec{.program = "cat", .stdin_text = big});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_text, big);

    result = run_process(shell("echo out; echo err >&2"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdout_text, "out\n");
    EXPECT_EQ(result->stderr_text, "err\n");
}

TEST(Process, ChildThatIgnoresItsInputDoesNotHurtUs) {
    auto result = run_process(ProcessSpec{.program = "true", .stdin_text = std::string(4 << 20, 'x')});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 0);
}

TEST(Process, ArgumentsReachTheProgramLiterally) {
    auto result = run_process(ProcessSpec{.program = "printf", .args = {"%s\\n", "a b", "$(echo x)", ";", "*", ""}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_text, "a b\n$(echo x)\n;\n*\n\n");
}

TEST(Process, EnvironmentOverridesAndWorkingFolder) {
    ::setenv("TV_PROCESS_TEST_KEEP", "kept", 1);
    ::setenv("TV_PROCESS_TEST_DROP", "dropped", 1);
    test_support::TempDir dir;

    auto spec = shell("echo \"$TV_PROCESS_TEST_KEEP|${TV_PROCESS_TEST_DROP-unset}|$TV_NEW\"; pwd");
    spec.env = {{"TV_PROCESS_TEST_DROP", std::nullopt}, {"TV_NEW", "one"}, {"TV_NEW", "two"}};
    spec.working_dir = dir.path();
    auto result = run_process(spec);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_text, "kept|unset|two\n" + dir.path().string() + "\n");

    auto bare = run_process(ProcessSpec{.program = "/usr/bin/env", .env = {{"ONLY", "this"}}, .inherit_env = false});
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->stdout_text, "ONLY=this\n");
}

TEST(Process, TimeoutKillsTheWholeGroup) {
    auto spec = shell("sleep 30 & echo $!; wait");
    spec.timeout = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto result = run_process(spec);
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->timed_out);
    EXPECT_EQ(result->exit_code, 128 + SIGKILL);
    EXPECT_LT(elapsed, 10s);
    pid_t grandchild = std::stoi(result->stdout_text);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!process_ended(grandchild) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_ended(grandchild)) << "the background child outlived the timeout";
}

TEST(Process, CaptureIsBounded) {
    auto spec = ProcessSpec{.program = "head", .args = {"-c", "100000", "/dev/zero"}};
    spec.max_capture_bytes = 1000;
    auto result = run_process(spec);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 0) << "the rest of the output was not read";
    EXPECT_EQ(result->stdout_text.size(), 1000u);
    EXPECT_TRUE(result->stdout_truncated);
    EXPECT_FALSE(result->stderr_truncated);
}

TEST(Process, MissingProgramIsAnError) {
    for (const char* program : {"/nonexistent/tool", "tv-no-such-program"}) {
        SCOPED_TRACE(program);
        auto result = run_process(ProcessSpec{.program = program});
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(program), std::string::npos) << result.error();
        EXPECT_NE(result.error().find("(os error 2)"), std::string::npos) << result.error();
    }
}

}  // namespace
