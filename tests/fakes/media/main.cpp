// fake-media: the media host as a program. Prints "listening on http://127.0.0.1:PORT" and serves until
// SIGINT or SIGTERM: /video.mp4 (5 MiB of "video/mp4", byte ranges honoured) and /media/NAME.wav (a
// short WAV, as the voice studio serves); anything else is 404.
#include <csignal>
#include <cstdio>
#include <string>

#include "fakes/media/fake_media.h"

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: fake-media\n");
        return 2;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fakes::FakeMedia media;
    std::string video(5 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < video.size(); ++i)
        video[i] = static_cast<char>(i * 7 % 251);
    media.serve("/video.mp4", {video, "video/mp4"});
    media.serve_any_media_wav(fakes::make_wav(32000));
    std::printf("listening on %s\n", media.base_url().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
