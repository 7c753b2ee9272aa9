#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/headless_app.h"
#include "support/temp_dir.h"

extern char** environ;

using test_support::HeadlessApp;

namespace {

// Runs tarnis-headless with empty input in the given environment and returns its exit code.
int run_second_process(const std::string& runtime_dir, const std::string& data_dir) {
    std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + runtime_dir, "XDG_DATA_HOME=" + data_dir,
                                         "HOME=" + data_dir, "NO_COLOR=1"};
    std::vector<char*> env;
    for (auto& entry : env_text)
        env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = std::string(TARNIS_BUILD_DIR) + "/tarnis-headless";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(SecondInstance, ASecondProcessHandsOverAndExitsZero) {
    test_support::TempDir runtime;
    test_support::TempDir data;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto options = HeadlessApp::default_options();
    options.single_instance = true;
    HeadlessApp app(options);
    ASSERT_FALSE(app.backend().window_record("main")->visible);

    EXPECT_EQ(run_second_process(runtime.path().string(), data.path().string()), 0);
    for (int i = 0; i < 200 && !app.backend().window_record("main")->visible; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto main = app.backend().window_record("main");
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
}
