// fake-comfyui: the ComfyUI server as a program. Prints "listening on http://127.0.0.1:PORT" and serves
// until SIGINT or SIGTERM: every queued prompt is job "prompt-1", finished at once, whose output is the
// one-second WAV "voice.wav".
#include <csignal>
#include <cstdio>

#include "fakes/comfyui/fake_comfyui.h"
#include "fakes/media/fake_media.h"

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: fake-comfyui\n");
        return 2;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fakes::FakeComfyUI comfyui;
    comfyui.add_file("voice.wav", fakes::make_wav(32000));
    comfyui.set_entry(fakes::finished_entry_with_audio("voice.wav"));
    std::printf("listening on %s\n", comfyui.base_url().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
