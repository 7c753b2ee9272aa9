// fake-ark: the fake Ark video-task API as a program. Prints "listening on http://127.0.0.1:PORT" and
// serves until SIGINT or SIGTERM. Any non-empty key is accepted unless --api-key names the one to require.
#include <csignal>
#include <cstdio>
#include <string>

#include "fakes/ark/fake_ark.h"

int main(int argc, char** argv) {
    fakes::FakeArkOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--api-key" && i + 1 < argc) {
            options.api_key = argv[++i];
            continue;
        }
        std::fprintf(stderr, "usage: fake-ark [--api-key KEY]\n");
        return arg == "-h" || arg == "--help" ? 0 : 2;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fakes::FakeArk ark(options);
    std::printf("listening on %s\n", ark.base_url().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
