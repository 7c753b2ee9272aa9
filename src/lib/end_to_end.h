// What an end-to-end run may change in the program it starts, and when the program lets it.
#pragma once

#include <functional>
#include <string_view>

#include "core/result.h"
#include "sidecar/settings.h"

namespace app_lib {

// Set to "1" by the end-to-end runs on the program: only then does it take their options (a driver
// script, a local relay) and the sidecar ports below.
inline constexpr std::string_view kEndToEndVariable = "TARNIS_E2E";
// Sidecar ports of the run's own, so that no run needs the product's ports free: another copy of the
// program (a user's try-out) may hold them.
inline constexpr std::string_view kDirectorPortVariable = "TARNIS_E2E_DIRECTOR_PORT";
inline constexpr std::string_view kVoicePortVariable = "TARNIS_E2E_VOICE_PORT";

// Reads a variable of the environment; null when it is unset.
using Environment = std::function<const char*(const char* name)>;
const char* process_environment(const char* name);

enum class Program {
    // tarnis-vastrel: the end-to-end seams only in an end-to-end run.
    Product,
    // tarnis-headless, our own tool: always.
    Headless,
};

bool is_end_to_end_run(const Environment& environment = process_environment);

// The sidecar settings `program` starts with: the product's, with the ports the variables give where the
// program takes them. Fails naming a variable that holds no port (1 to 65535).
Result<sidecar::Settings> start_up_sidecar_settings(Program program,
                                                    const Environment& environment = process_environment);

}  // namespace app_lib
