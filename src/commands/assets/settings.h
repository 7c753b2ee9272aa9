// What tests change in the asset library's network commands: the voice studio's address, the piece
// size, the limits, the pauses and the clock that waits them. The product uses the defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "sidecar/settings.h"

namespace commands::assets {

using namespace std::chrono_literals;

struct AssetSettings {
    // Media downloads: ranged pieces, retries with a pause, a size limit enforced while bytes arrive.
    std::uint64_t piece_bytes = 4 * 1024 * 1024;
    int max_failed_attempts = 30;
    std::chrono::milliseconds retry_pause = 1200ms;
    std::uint64_t max_media_bytes = 512 * 1024 * 1024;
    std::chrono::milliseconds download_connect_timeout = 10s;
    std::chrono::milliseconds audio_time_limit = 180s;
    std::chrono::milliseconds video_time_limit = 600s;

    // The voice studio, the voice sidecar whose "/media/" audio becomes voice tones; the program sets it
    // from the voice sidecar's port.
    std::string voice_studio_url = sidecar::sidecar_origin(sidecar::VoiceSettings{}.port);
    std::chrono::milliseconds voice_time_limit = 30s;
    std::uint64_t max_voice_bytes = 50 * 1024 * 1024;

    // ComfyUI voice design: history polling and the bounds of every request.
    int history_attempts = 300;
    std::chrono::milliseconds history_pause = 1s;
    std::chrono::milliseconds comfyui_connect_timeout = 10s;
    std::chrono::milliseconds comfyui_idle_timeout = 60s;

    const core::Clock* clock = &core::system_clock();
};

}  // namespace commands::assets
