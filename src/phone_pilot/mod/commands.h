// Bodies of the pilot commands that work on PhonePilotState alone, whether or not the server runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "phone_pilot/mod/records.h"
#include "phone_pilot/mod/state.h"

namespace phone_pilot {

// The newest pose and the recording hand-shake; changes nothing. A frame counts as connected while it is
// younger than 5000 ms (an age below 0, after the clock was set back, counts as young).
PhonePilotPoll phone_pilot_poll(PhonePilotState& state);

// Acknowledges recording actions up to `seq` and stores the desktop's recording state (at most 32 bytes)
// and status line (at most 200 bytes); a longer text is ignored on its own.
void phone_pilot_ack_recording(PhonePilotState& state, std::uint64_t seq, std::string rec_state,
                               std::string rec_status);

// Decodes a JPEG data URL, or bare standard Base64, and publishes it to the viewers. Whatever cannot be
// decoded, is too large or finds nobody watching is dropped without a word.
void phone_pilot_push_preview(PhonePilotState& state, std::string_view jpeg_data_url);

// Sets moveScale, clamped to [0, 30], for frames accepted from now on; "scale 非法" when not finite.
Status phone_pilot_set_move_scale(PhonePilotState& state, double scale);

std::uint32_t phone_pilot_viewer_count(const PhonePilotState& state);

}  // namespace phone_pilot
