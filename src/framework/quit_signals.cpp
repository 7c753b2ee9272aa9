#include "framework/quit_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/os_error.h"

namespace fw {
namespace {

constexpr std::string_view kQuitTarget = "framework::quit";
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

int quit_pipe_write = -1;
std::atomic<int> quit_signal_number{0};

// Async-signal-safe work only: one byte to the watching thread, for every signal.
extern "C" void on_quit_signal(int signal_number) {
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!::write(quit_pipe_write, &byte, 1);
    errno = saved_errno;
}

// Ends the process by `signal_number`'s default action, as if we had never handled it.
[[noreturn]] void end_by_signal(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signal_number);
    // A signal whose default action does not end the process never gets here.
    std::_Exit(128 + signal_number);
}

void watch_for_quit(AppHandle app, int read_fd, std::function<void()> stop_children) {
    for (int received = 1;; ++received) {
        unsigned char byte = 0;
        ssize_t n = 0;
        do {
            n = ::read(read_fd, &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1)
            return;
        const int signal_number = byte;
        if (received == 1) {
            quit_signal_number = signal_number;
            LOG_INFO(kQuitTarget, "SIG{} received: quitting (another one stops waiting for the pages)",
                     ::sigabbrev_np(signal_number));
            // A loop that has ended already (the window closed first) is running its exit: nothing more to ask.
            if (auto asked = app.exit(128 + signal_number); !asked)
                LOG_INFO(kQuitTarget, "no quit request made: {}", asked.error());
        } else if (received == 2) {
            LOG_INFO(kQuitTarget,
                     "SIG{} received again: ending without waiting for the pages (a third one ends "
                     "the program at once)",
                     ::sigabbrev_np(signal_number));
            // Queued after the exit request, so the round that request begins is open by then.
            std::weak_ptr<AppCore> weak = app.core();
            (void)app.run_on_main([weak] {
                if (auto core = weak.lock())
                    core->exit_saves.cut_short();
            });
        } else {
            LOG_WARN(kQuitTarget, "SIG{} received a third time: ending at once", ::sigabbrev_np(signal_number));
            if (stop_children)
                stop_children();
            std::fflush(nullptr);
            end_by_signal(signal_number);
        }
    }
}

}  // namespace

void quit_on_signals(const AppHandle& app, std::function<void()> stop_children) {
    static std::once_flag once;
    std::call_once(once, [&] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            LOG_WARN(kQuitTarget, "signals will end the program without its exit: {}", os_error_text(errno));
            return;
        }
        quit_pipe_write = fds[1];
        std::thread(watch_for_quit, app, fds[0], std::move(stop_children)).detach();
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        for (int quit : kQuitSignals)
            sigaddset(&action.sa_mask, quit);
        action.sa_flags = SA_RESTART;
        for (int quit : kQuitSignals) {
            // One the program was started with ignored (nohup's SIGHUP, a background job's SIGINT) stays ignored.
            struct sigaction previous {};
            if (::sigaction(quit, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
                continue;
            ::sigaction(quit, &action, nullptr);
        }
    });
}

int quit_signal() {
    return quit_signal_number.load();
}

}  // namespace fw
