// End to end: build/tarnis-headless logs in against build/fake-relay (both real programs) and makes a
// signed call, logout, which the fake verifies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "core/unique_fd.h"
#include "support/build_paths.h"
#include "support/headless_runner.h"

extern char** environ;

using Json = nlohmann::json;

namespace {

// build/fake-relay running beside the test; its standard output is collected.
class FakeRelayProgram {
  public:
    FakeRelayProgram() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        output_ = UniqueFd(fds[0]);
        UniqueFd write_end(fds[1]);
        std::string program = (test_support::build_dir() / "fake-relay").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
        char* argv[] = {program.data(), nullptr};
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start " + program);
    }
    ~FakeRelayProgram() { stop(); }

    // The address from the first line, "listening on http://127.0.0.1:PORT".
    std::string url() {
        while (text_.find('\n') == std::string::npos) {
            if (!read_some(10000))
                return {};
        }
        std::string first = text_.substr(0, text_.find('\n'));
        const std::string prefix = "listening on ";
        return first.starts_with(prefix) ? first.substr(prefix.size()) : std::string{};
    }

    // Ends the program (it stops on SIGTERM) and returns everything it printed.
    std::string stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            while (read_some(2000)) {
            }
        }
        return text_;
    }

  private:
    bool read_some(int timeout_ms) {
        pollfd fd{output_.get(), POLLIN, 0};
        if (::poll(&fd, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
        if (n <= 0)
            return false;
        text_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    UniqueFd output_;
    std::string text_;
};

}  // namespace

TEST(HeadlessRelay, LoginAndSignedLogoutAgainstTheFakeRelayProgram) {
    FakeRelayProgram fake;
    const std::string url = fake.url();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

    test_support::HeadlessRunner runner;
    auto result = runner.run(
        {
            test_support::invoke("login", {{"username", "demo"}, {"password", "demo"}}),
            test_support::invoke("get_session_info"),
            test_support::invoke("logout"),
            test_support::invoke("get_session_info"),
            test_support::invoke("login", {{"username", "demo"}, {"password", "nope"}}),
        },
        {"--relay-url", url});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    auto replies = result.replies();
    ASSERT_EQ(replies.size(), 5u) << result.stderr_text;
    ASSERT_TRUE(replies[0]["ok"].get<bool>()) << replies[0].dump();
    EXPECT_EQ(replies[0]["value"]["user_id"], "u-demo");
    EXPECT_EQ(replies[1]["value"], replies[0]["value"]);
    EXPECT_EQ(replies[2]["value"], nullptr);
    EXPECT_EQ(replies[3]["value"], nullptr);
    EXPECT_FALSE(replies[4]["ok"].get<bool>());
    EXPECT_EQ(replies[4]["error"], "invalid username or password");
    EXPECT_TRUE(result.stderr_text.contains("relay server URL (override): " + url)) << result.stderr_text;

    std::string log = fake.stop();
    EXPECT_TRUE(log.contains("login of u-demo on device")) << log;
    EXPECT_TRUE(log.contains("accepted signed POST /api/relay/auth/logout")) << log;
    EXPECT_TRUE(log.contains("login refused for device")) << log;
    EXPECT_FALSE(log.contains("rejected")) << log;
}
