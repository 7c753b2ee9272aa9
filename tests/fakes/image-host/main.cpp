// fake-image-host: the fake image host as a program. Prints "listening on http://127.0.0.1:PORT" and
// serves POST /upload and GET /images/{n} until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>

#include "fakes/image-host/image_host.h"

int main() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fakes::FakeImageHost host;
    std::printf("listening on %s\n", host.base_url().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
