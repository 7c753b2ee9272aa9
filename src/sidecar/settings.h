// What the sidecar launchers let tests and tools change: where the sidecar programs are found, their
// ports, and how long and how often they are probed. The product keeps the values below.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sidecar {

struct DirectorSettings {
    std::uint16_t port = 4318;
    std::chrono::milliseconds probe_timeout{600};
    std::chrono::milliseconds probe_interval{500};
    std::chrono::milliseconds start_deadline{10'000};
};

struct VoiceSettings {
    std::uint16_t port = 8765;
    std::chrono::milliseconds probe_timeout{800};
    std::chrono::milliseconds ready_interval{500};
    std::chrono::milliseconds ready_deadline{30'000};
    // After killing our own instance: how long and how often to look for the port falling silent.
    std::chrono::milliseconds silence_interval{300};
    std::chrono::milliseconds silence_deadline{5'000};
};

struct Settings {
    // The folder the sidecar programs are taken from; unset: the folder of the running program.
    std::optional<std::filesystem::path> executable_dir;
    DirectorSettings director;
    VoiceSettings voice;
};

// Where a sidecar on `port` serves its pages and files: the origin its windows' calls carry, which the
// permissions grant and the voice studio's media are fetched from.
inline std::string sidecar_origin(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace sidecar
