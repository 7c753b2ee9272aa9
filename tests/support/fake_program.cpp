/*
 * Spawns a helper program with its standard output on a pipe and ends it with a signal. What it
 * prints gathers in text_, which url() and stop() both fill through read_some(), so reading the
 * address first loses nothing from the text stop() returns. The destructor calls stop(), so the
 * child is reaped even when a test never asks.
 */
#include "support/fake_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "support/build_paths.h"

extern char** environ;

namespace test_support {

FakeProgram::FakeProgram(const std::string& name, std::vector<std::string> args) {
    int fds[2];
    // Neither raw pipe end passes to the child; the copy that adddup2 makes on STDOUT_FILENO lacks
    // the close-on-exec flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    output_ = UniqueFd(fds[0]);
    // Closes when the constructor returns. A copy left open here would keep read_some() from ever
    // seeing the end of the output.
    UniqueFd write_end(fds[1]);
    std::string program = (build_dir() / ("fake-" + name)).string();
    std::vector<char*> argv{program.data()};
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
}

FakeProgram::~FakeProgram() {
    stop();
}

std::string FakeProgram::url() {
    // The line may arrive in pieces, so the ten seconds bound each wait, not the whole call.
    while (text_.find('\n') == std::string::npos) {
        if (!read_some(10000))
            return {};
    }
    std::string first = text_.substr(0, text_.find('\n'));
    const std::string prefix = "listening on ";
    return first.starts_with(prefix) ? first.substr(prefix.size()) : std::string{};
}

std::string FakeProgram::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // A fake that has not ended a minute after being asked is ended outright.
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 6000 && (ended = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // Makes a later stop(), such as the destructor's, return the text without signalling a
        // process id the system may have reused.
        pid_ = -1;
        while (read_some(2000)) {
        }
    }
    return text_;
}

bool FakeProgram::read_some(int timeout_ms) {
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

}  // namespace test_support
