// The process runner with real child programs.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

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
    // Far longer than the limit, and than a busy machine takes to start and kill a shell.
    auto spec = shell("sleep 200 & echo $!; wait");
    spec.timeout = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto result = run_process(spec);
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->timed_out);
    EXPECT_EQ(result->exit_code, 128 + SIGKILL);
    EXPECT_LT(elapsed, 100s);
    pid_t grandchild = std::stoi(result->stdout_text);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!process_ended(grandchild) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_ended(grandchild)) << "the background child outlived the timeout";
}

TEST(Process, CancelFlagKillsTheGroup) {
    std::atomic<bool> cancel{false};
    auto spec = shell("sleep 200");
    spec.cancel = &cancel;
    auto started = std::chrono::steady_clock::now();
    std::thread setter([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    auto result = run_process(spec);
    setter.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->cancelled);
    EXPECT_FALSE(result->timed_out);
    EXPECT_EQ(result->exit_code, 128 + SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100s);
}

TEST(Process, LimitBeyondTheClockIsNoLimit) {
    auto spec = shell("echo done");
    spec.timeout = std::chrono::milliseconds::max();
    auto result = run_process(spec);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->timed_out);
    EXPECT_EQ(result->stdout_text, "done\n");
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

// Waits up to a minute (a bound on a hang) for the process to be gone.
bool ends_soon(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return process_ended(pid);
}

// Whether the pid is a zombie nobody reaped, or is gone altogether.
bool is_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    stat >> pid_field >> name >> state;
    return state == "Z";
}

TEST(Process, ChildrenInheritOnlyTheirThreeStreams) {
    // A descriptor of ours without close-on-exec, as a socket or lock file opened by a library may be.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    auto result = run_process(shell("ls /proc/self/fd"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->stdout_text, "0\n1\n2\n3\n") << "3 is ls's own listing of the folder";

    test_support::TempDir dir;
    int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto child = platform::start_child({.program = "/bin/sh",
                                        .args = {"-c", "ls /proc/self/fd; readlink /proc/self/fd/0 >&2"},
                                        .stdout_stream = platform::ChildStream::to(out),
                                        .stderr_stream = platform::ChildStream::to(out)});
    ::close(out);
    ::close(leaked);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), 0);
    auto text = test_support::read_file(dir / "out");
    EXPECT_TRUE(text.starts_with("0\n1\n2\n3\n")) << text;
    EXPECT_EQ(text.find("\n4\n"), std::string::npos) << text;
}

TEST(Process, StartedChildStreams) {
    test_support::TempDir dir;
    test_support::write_file(dir / "log", "old content that must go");
    int log = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int log_copy = ::dup(log);
    auto child = platform::start_child({.program = "/bin/sh",
                                        .args = {"-c", "echo out; echo err >&2; readlink /proc/self/fd/0"},
                                        .env = {{"TV_CHILD", "set"}},
                                        .stdout_stream = platform::ChildStream::to(log),
                                        .stderr_stream = platform::ChildStream::to(log_copy)});
    ::close(log);
    ::close(log_copy);
    ASSERT_TRUE(child) << child.error();
    EXPECT_GT(child->pid(), 0);
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(child->wait(), 0) << "a second wait gives the same code";
    auto text = test_support::read_file(dir / "log");
    EXPECT_TRUE(text.starts_with("out\nerr\n")) << text;

    // Streams left at their defaults: input inherited, outputs discarded.
    auto quiet = platform::start_child({.program = "/bin/sh", .args = {"-c", "echo lost; exit 4"}});
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_EQ(quiet->wait(), 4);
}

TEST(Process, StartedChildLeadsItsGroupAndGroupKillReachesGrandchildren) {
    test_support::TempDir dir;
    int out = ::open((dir / "pids").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto child = platform::start_child({.program = "/bin/sh",
                                        .args = {"-c", "sleep 30 & echo $! $(ps -o pgid= $$); wait"},
                                        .stdout_stream = platform::ChildStream::to(out)});
    ::close(out);
    ASSERT_TRUE(child) << child.error();
    std::string text;
    for (int i = 0; i < 6000 && text.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        text = test_support::read_file(dir / "pids");
    }
    std::istringstream fields(text);
    pid_t grandchild = 0, group = 0;
    fields >> grandchild >> group;
    EXPECT_EQ(group, child->pid()) << text;
    ASSERT_GT(grandchild, 0) << text;

    ASSERT_TRUE(child->kill_group());
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
    EXPECT_TRUE(ends_soon(grandchild)) << "the grandchild outlived the group kill";
}

TEST(Process, StartedChildInASessionOfItsOwn) {
    test_support::TempDir dir;
    int out = ::open((dir / "ids").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto child = platform::start_child({.program = "/bin/sh",
                                        .args = {"-c", "echo $(ps -o sid= -o pgid= $$)"},
                                        .stdout_stream = platform::ChildStream::to(out),
                                        .new_session = true});
    ::close(out);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait(), 0);
    std::istringstream fields(test_support::read_file(dir / "ids"));
    pid_t session = 0, group = 0;
    fields >> session >> group;
    EXPECT_EQ(session, child->pid());
    EXPECT_EQ(group, child->pid());
}

TEST(Process, TerminateEndsOnlyTheChildAndReleaseNeverSignals) {
    auto child = platform::start_child({.program = "sleep", .args = {"30"}});
    ASSERT_TRUE(child) << child.error();
    auto running = child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
    ASSERT_TRUE(child->terminate());
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
    EXPECT_FALSE(child->terminate()) << "an ended, reaped process is not signalled again";

    // A released child runs on and, once it ends (when told to), is reaped without anyone waiting for it.
    test_support::TempDir dir;
    const auto told = dir / "end";
    auto released = platform::start_child(
        {.program = "/bin/sh", .args = {"-c", "while [ ! -e \"$1\" ]; do sleep 0.02; done", "sh", told.string()}});
    ASSERT_TRUE(released) << released.error();
    pid_t pid = released->pid();
    released->release();
    EXPECT_EQ(released->pid(), -1);
    EXPECT_FALSE(process_ended(pid)) << "release must not end the process";
    test_support::write_file(told, "");
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(pid, 0), 0) << (is_zombie(pid) ? "left as a zombie" : "still running");
}

TEST(Process, StartingAMissingProgramFails) {
    auto child = platform::start_child({.program = "/nonexistent/sidecar"});
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().find("(os error 2)"), std::string::npos) << child.error();
}

}  // namespace

TEST(Process, OutputsWithoutPipesEndWithTheProgramNotWithWhatItLeftRunning) {
    test_support::TempDir temp;
    const auto pid_file = temp / "pid";
    // The program reads its input, reports on standard error, and leaves a process behind that holds
    // both outputs for a long while, as a clipboard owner does.
    // Waiting for what it left would run into the limit (generous for a busy machine) and time out.
    auto spec = shell("cat > /dev/null; echo 'said on stderr' >&2; echo out; (sleep 300 & echo $! > '" +
                      pid_file.string() + "'); exit 4");
    spec.stdin_text = std::string(1 << 20, 'p');
    spec.outputs_without_pipes = true;
    spec.timeout = 120s;
    auto result = run_process(spec);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 4);
    EXPECT_FALSE(result->timed_out);
    EXPECT_EQ(result->stdout_text, "");
    EXPECT_EQ(result->stderr_text, "said on stderr\n");
    // What it left behind is not ended by the run.
    std::ifstream file(pid_file);
    pid_t left = 0;
    file >> left;
    ASSERT_GT(left, 0);
    EXPECT_FALSE(process_ended(left));
    ::kill(left, SIGKILL);
}
