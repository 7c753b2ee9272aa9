// The pilot server's routes behind the pairing check: the page, the health probe, the phone's session
// routes and the preview stream. GET routes answer HEAD too; unknown paths get 404, known paths with
// another method 405, and all of that only once the pairing check has passed.
#pragma once

#include <memory>

#include "core/http_server.h"
#include "phone_pilot/mod/state.h"

namespace phone_pilot {

// The longest request body a route reads (16 KiB) and what a longer one is answered with (413).
inline constexpr std::uint64_t kMaxPilotBodyBytes = 16'384;
inline constexpr std::string_view kBodyTooLargeText = "Failed to buffer the request body: length limit exceeded";

http::Handler build_phone_pilot_router(std::shared_ptr<PhonePilotState> state);

}  // namespace phone_pilot
