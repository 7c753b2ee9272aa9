// What the phone's four session routes do, as functions of the state and the request body already read:
// frames in, the desktop's state out, recording actions, and the reset a leaving page sends. Each takes
// the session lock at most once and never across input/output.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/clock.h"
#include "phone_pilot/mod/json_reply.h"
#include "phone_pilot/mod/records.h"
#include "phone_pilot/mod/state.h"

namespace phone_pilot {

// A frame's values after the route has cleaned them: angles default to 0, a position is kept only when
// its first three numbers are usable.
struct CleanFrame {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    std::optional<std::array<double, 3>> position;
    std::optional<double> client_time;
    std::optional<std::string> tracking_state;
};

// The stored pose of a frame, or nothing when the frame is to be dropped: no usable clientTime, or older
// than `previous_client_time` while `compare` is set. Reads the clock for receivedAt.
std::optional<PoseFrame> normalize_pose_frame(const CleanFrame& frame, double move_scale, bool compare,
                                              double previous_client_time, const core::Clock& clock);

// GET /api/state.
JsonReply phone_state(PhonePilotState& state);
// POST /api/frame.
JsonReply post_frame(PhonePilotState& state, const FrameIn& frame);
// POST /api/recording.
JsonReply post_recording_action(PhonePilotState& state, const RecordingActionIn& action);
// POST /api/reset: the body has been received and dropped.
JsonReply post_reset(PhonePilotState& state);

}  // namespace phone_pilot
