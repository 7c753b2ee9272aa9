// tarnis-headless ended by a quit signal (Ctrl+C, a kill) or by closing its main window, its input still open,
// ends as at the end of its input: both sidecars are stopped, so none is left behind holding its fixed port
// for a later start to find. So does a second signal, which cuts short only the wait for a page that does not
// answer the save before the exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "core/unique_fd.h"
#include "platform/process.h"
#include "sidecar_fixture.h"
#include "support/build_paths.h"
#include "support/listen_socket.h"

namespace director_test {
namespace {

using namespace std::chrono_literals;

// Whether a server could listen on the loopback port now.
bool port_free(std::uint16_t port) {
    return static_cast<bool>(test_support::listen_on_loopback(port));
}

// tarnis-headless running beside the test, with its standard input held open.
class RunningHeadless {
  public:
    RunningHeadless(const std::filesystem::path& program, const test_support::TempDir& home,
                    std::vector<std::pair<std::string, std::optional<std::string>>> env) {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        UniqueFd child_in(in[0]);
        input_ = UniqueFd(in[1]);
        output_ = UniqueFd(out[0]);
        UniqueFd child_out(out[1]);
        auto started = platform::start_child({.program = program,
                                              .env = std::move(env),
                                              .working_dir = home.path(),
                                              .stdin_stream = platform::ChildStream::to(child_in.get()),
                                              .stdout_stream = platform::ChildStream::to(child_out.get()),
                                              .stderr_stream = platform::ChildStream::inherit()});
        EXPECT_TRUE(started) << started.error();
        if (started)
            child_ = std::move(*started);
    }
    ~RunningHeadless() {
        if (child_.pid() > 0 && !exited_) {
            (void)child_.kill_group();
            (void)child_.wait();
        }
    }

    // Sends one invoke and returns its reply line, or nothing when none came within a minute.
    std::optional<nlohmann::json> call(const std::string& cmd, const nlohmann::json& args) {
        std::string line = nlohmann::json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
        if (::write(input_.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto end = text_.find('\n'); end != std::string::npos; end = text_.find('\n')) {
                auto parsed = nlohmann::json::parse(text_.substr(0, end), nullptr, false);
                text_.erase(0, end + 1);
                if (parsed.is_object() && parsed.value("cmd", "") == cmd)
                    return parsed;
            }
            pollfd ready{output_.get(), POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            text_.append(buffer, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    pid_t pid() const { return child_.pid(); }
    // Its exit code once it has ended, within a minute; after that it is killed and the wait fails.
    Result<int> wait() {
        exited_ = true;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto ended = child_.try_wait();
            if (!ended || *ended)
                return ended ? Result<int>(**ended) : std::unexpected(ended.error());
            std::this_thread::sleep_for(20ms);
        }
        (void)child_.kill_group();
        (void)child_.wait();
        return std::unexpected(std::string("tarnis-headless still ran a minute later"));
    }

  private:
    platform::Child child_;
    UniqueFd input_;
    UniqueFd output_;
    std::string text_;
    bool exited_ = false;
};

class QuitSignal : public SidecarTest {
  protected:
    // tarnis-headless beside the fake sidecars, which it takes from its own folder.
    std::filesystem::path program() const {
        const auto placed = programs_.path() / "tarnis-headless";
        if (std::filesystem::exists(placed))
            return placed;
        std::error_code ec;
        std::filesystem::create_hard_link(test_support::build_dir() / "tarnis-headless", placed, ec);
        if (ec)
            std::filesystem::copy_file(test_support::build_dir() / "tarnis-headless", placed);
        return placed;
    }
    // The environment of a run in `home`, with the sidecars on this test's ports.
    std::vector<std::pair<std::string, std::optional<std::string>>> run_env(const test_support::TempDir& home) const {
        std::filesystem::create_directories(home.path() / "runtime");
        std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
        return {{"HOME", home.path().string()},
                {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()},
                {"TARNIS_E2E_DIRECTOR_PORT", std::to_string(director_port_)},
                {"TARNIS_E2E_VOICE_PORT", std::to_string(voice_port_)},
                {"NO_COLOR", "1"},
                {"TARNIS_LOG", std::nullopt}};
    }

    // Opens the director desk and the voice studio; the start records of both sidecars, each on its port.
    std::vector<nlohmann::json> open_both_sidecars(RunningHeadless& headless) {
        std::filesystem::remove(records_.path() / "starts.jsonl");
        auto director = headless.call("open_tarnis_director", {{"sessionId", "s"}, {"brand", "b"}});
        EXPECT_TRUE(director && (*director)["ok"] == true) << (director ? director->dump() : "no reply");
        auto voice = headless.call(
            "open_voice_studio",
            {{"sessionId", "s"}, {"brand", "b"}, {"comfyUrl", ""}, {"indexttsUrl", ""}, {"indexttsEnabled", true}});
        EXPECT_TRUE(voice && (*voice)["ok"] == true) << (voice ? voice->dump() : "no reply");
        auto started = wait_for_starts(2);
        EXPECT_EQ(started.size(), 2u);
        EXPECT_FALSE(port_free(director_port_));
        EXPECT_FALSE(port_free(voice_port_));
        return started;
    }

    // Once the run has ended: no sidecar process is left and both ports are free.
    void expect_sidecars_gone(const std::vector<nlohmann::json>& started) const {
        for (const auto& start : started)
            EXPECT_TRUE(ends_soon(start["pid"].get<pid_t>())) << start.dump();
        EXPECT_TRUE(port_free(director_port_));
        EXPECT_TRUE(port_free(voice_port_));
    }
};

TEST_F(QuitSignal, SigintSigtermAndClosingTheMainWindowStopBothSidecars) {
    // 0: the main window closed, as its title bar's button does.
    for (int signal_number : {SIGINT, SIGTERM, 0}) {
        SCOPED_TRACE(signal_number == 0 ? "main window closed" : ::sigabbrev_np(signal_number));
        test_support::TempDir home;
        RunningHeadless headless(program(), home, run_env(home));
        auto started = open_both_sidecars(headless);
        if (HasFailure())
            return;

        if (signal_number == 0) {
            // The main window ends the program as the last one: the desks' windows close first, their
            // programs running on.
            auto labels = headless.call("plugin:window|get_all_windows", nlohmann::json::object());
            ASSERT_TRUE(labels && (*labels)["ok"] == true) << (labels ? labels->dump() : "no reply");
            for (const auto& label : (*labels)["value"]) {
                if (label != "main") {
                    ASSERT_TRUE(headless.call("plugin:window|close", {{"label", label}}));
                }
            }
            ASSERT_FALSE(port_free(director_port_));
            ASSERT_FALSE(port_free(voice_port_));
            auto closed = headless.call("plugin:window|close", {{"label", "main"}});
            EXPECT_TRUE(closed && (*closed)["ok"] == true) << (closed ? closed->dump() : "no reply");
        } else {
            ASSERT_EQ(::kill(headless.pid(), signal_number), 0);
        }
        auto ended = headless.wait();
        ASSERT_TRUE(ended) << ended.error();
        EXPECT_EQ(*ended, signal_number == 0 ? 0 : 128 + signal_number)
            << "the run ends by its own exit, reporting the signal";
        expect_sidecars_gone(started);
    }
}

TEST_F(QuitSignal, ASecondSignalWhileAPageDoesNotAnswerStillStopsBothSidecars) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::sigabbrev_np(signal_number));
        test_support::TempDir home;
        RunningHeadless headless(program(), home, run_env(home));
        auto started = open_both_sidecars(headless);
        if (HasFailure())
            return;
        // The main page listens for the save before the exit and never answers it: the exit would wait its
        // whole bound for it.
        auto listened = headless.call("plugin:event|listen", {{"event", "tarnis://save-before-exit"}, {"handler", 1}});
        ASSERT_TRUE(listened && (*listened)["ok"] == true) << (listened ? listened->dump() : "no reply");

        // Ctrl+C pressed twice, half a second apart.
        ASSERT_EQ(::kill(headless.pid(), signal_number), 0);
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(::kill(headless.pid(), signal_number), 0);
        auto ended = headless.wait();
        ASSERT_TRUE(ended) << ended.error();
        EXPECT_EQ(*ended, 128 + signal_number) << "the run ends by its own exit, not killed by the second signal";
        expect_sidecars_gone(started);
    }
}

}  // namespace
}  // namespace director_test
