// fake-relay: the fake relay as a program, for running whole roads by hand and in end-to-end tests.
// Prints "listening on http://127.0.0.1:PORT", then one line per handshake, login, accepted call and
// rejection, and serves until SIGINT or SIGTERM. User "demo" with password "demo" can log in. The media
// its generation replies name (/media/image-1.png, /media/t1.mp4), the brand profile and the login cards
// are served to pages of any origin.
// --jimeng-release FILE lists FILE as Jimeng component release 1.0.0 and serves it for download.
// --port PORT listens on that loopback port (a program built for a fixed local relay) instead of a free one.
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/decimal.h"
#include "fakes/relay/fake_relay.h"
#include "fakes/relay/jimeng_release.h"
#include "support/temp_dir.h"

namespace {

std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

int usage(int code) {
    std::fprintf(stderr, "usage: fake-relay [--url-safe-challenges] [--jimeng-release FILE] [--port PORT]\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    fakes::FakeRelayOptions options;
    std::optional<std::string> jimeng_release;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return usage(0);
        if (arg == "--url-safe-challenges") {
            options.url_safe_challenges = true;
            continue;
        }
        if (arg == "--jimeng-release" && i + 1 < argc) {
            jimeng_release = argv[++i];
            continue;
        }
        if (arg == "--port" && i + 1 < argc) {
            auto port = core::parse_unsigned_decimal<std::uint16_t>(argv[++i]);
            if (!port || *port == 0) {
                std::fprintf(stderr, "not a port: %s\n", argv[i]);
                return usage(2);
            }
            options.port = *port;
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

    // A fixed port that another program holds is the one way the start can fail.
    std::unique_ptr<fakes::FakeRelay> started;
    try {
        started = std::make_unique<fakes::FakeRelay>(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake-relay: %s\n", error.what());
        return 1;
    }
    fakes::FakeRelay& relay = *started;
    relay.set_log(print_line);
    if (jimeng_release) {
        if (!std::filesystem::is_regular_file(*jimeng_release)) {
            std::fprintf(stderr, "not a file: %s\n", jimeng_release->c_str());
            return 2;
        }
        fakes::serve_jimeng_release(relay, test_support::read_file(*jimeng_release));
    }
    print_line("listening on " + relay.base_url());

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
