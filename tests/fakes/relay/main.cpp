// fake-relay: the fake relay as a program, for running whole roads by hand and in end-to-end tests.
// Prints "listening on http://127.0.0.1:PORT", then one line per handshake, login, accepted call and
// rejection, and serves until SIGINT or SIGTERM. User "demo" with password "demo" can log in.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include "fakes/relay/fake_relay.h"

namespace {

std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

int usage(int code) {
    std::fprintf(stderr, "usage: fake-relay [--url-safe-challenges]\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    fakes::FakeRelayOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return usage(0);
        if (arg == "--url-safe-challenges") {
            options.url_safe_challenges = true;
            continue;
        }
        std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
        return usage(2);
    }

    // Block the stop signals before any server thread starts, so that only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fakes::FakeRelay relay(options);
    relay.set_log(print_line);
    print_line("listening on " + relay.base_url());

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
