// One probe of the voice sidecar's health address.
#pragma once

#include <filesystem>

#include "sidecar/settings.h"

namespace voice_service {

enum class VoiceHealth {
    Ours,     // our sidecar program answered with its marker
    Foreign,  // something else answers on the port
    Down,     // no usable answer
};

inline constexpr std::string_view kVoiceMarker = "tarnis-voice";

// GET "/health" without any proxy, within the probe time limit. An answer with the marker counts as ours
// only when `program` is given and the process listening on the port (or an ancestor) runs it. Never
// fails; what went wrong is logged as a warning.
VoiceHealth check_voice_health(const sidecar::VoiceSettings& settings, const std::filesystem::path* program);

}  // namespace voice_service
