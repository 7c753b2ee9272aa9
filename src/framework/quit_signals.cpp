#include "framework/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/os_error.h"

namespace fw {
namespace {

constexpr std::string_view kQuitTarget = "framework::quit";
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

int quit_pipe_write = -1;
// Which of kQuitSignals have our handler: one the program was started with ignored (nohup's SIGHUP, a
// background job's SIGINT) stays ignored.
bool quit_handled[std::size(kQuitSignals)] = {};
std::atomic<int> quit_signal_number{0};

// Async-signal-safe work only: the default action back for every quit signal we handle, so that the next
// one ends the process, and one byte to the watching thread.
extern "C" void on_quit_signal(int signal_number) {
    const int saved_errno = errno;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        if (quit_handled[i])
            ::sigaction(kQuitSignals[i], &default_action, nullptr);
    }
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!::write(quit_pipe_write, &byte, 1);
    errno = saved_errno;
}

void watch_for_quit(AppHandle app, int read_fd) {
    unsigned char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(read_fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    ::close(read_fd);
    if (n != 1)
        return;
    quit_signal_number = byte;
    LOG_INFO(kQuitTarget, "SIG{} received: quitting (another one ends the program at once)", ::sigabbrev_np(byte));
    // A loop that has ended already (the window closed first) is running its exit: nothing more to ask.
    if (auto asked = app.exit(128 + byte); !asked)
        LOG_INFO(kQuitTarget, "no quit request made: {}", asked.error());
}

}  // namespace

void quit_on_signals(const AppHandle& app) {
    static std::once_flag once;
    std::call_once(once, [&app] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            LOG_WARN(kQuitTarget, "signals will end the program without its exit: {}", os_error_text(errno));
            return;
        }
        quit_pipe_write = fds[1];
        std::thread(watch_for_quit, app, fds[0]).detach();
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        for (int quit : kQuitSignals)
            sigaddset(&action.sa_mask, quit);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
            struct sigaction previous {};
            if (::sigaction(kQuitSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
                continue;
            quit_handled[i] = true;
            ::sigaction(kQuitSignals[i], &action, nullptr);
        }
    });
}

int quit_signal() {
    return quit_signal_number.load();
}

}  // namespace fw
