/*
 * Reads and updates the shared PilotSession: a poll takes a snapshot, an acknowledgement settles
 * the pending recording command, and the move scale is stored for later polls to report. Session
 * fields are touched only inside `session.with`, while the viewer count is loaded on its own.
 * Preview images bypass these fields and go to push_preview_frame.
 */
#include "phone_pilot/mod/commands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base64.h"
#include "core/text.h"

namespace phone_pilot {

namespace {

constexpr std::size_t kMaxRecordingStateBytes = 32;
constexpr std::size_t kMaxRecordingStatusBytes = 200;

}  // namespace

PhonePilotPoll phone_pilot_poll(PhonePilotState& state) {
    double now = pilot_time_ms(state.clock);
    return state.session.with([&](const PilotSession& session) {
        // With no frame yet the age is infinite, which is reported as -1 and not connected.
        double age =
            session.last_frame ? now - session.last_frame->received_at : std::numeric_limits<double>::infinity();
        PhonePilotPoll poll;
        poll.connected = session.last_frame && age < kConnectedWindowMs;
        poll.age_ms = std::isfinite(age) ? age : -1;
        poll.session_id = session.session_id;
        poll.frame = session.last_frame;
        poll.recording = {session.pending_command, session.command_seq, session.ack_seq, session.recording_state,
                          session.recording_status};
        poll.move_scale = session.move_scale;
        return poll;
    });
}

void phone_pilot_ack_recording(PhonePilotState& state, std::uint64_t seq, std::string rec_state,
                               std::string rec_status) {
    state.session.with([&](PilotSession& session) {
        // Never moves back: after 5, a late 3 leaves it at 5. With command_seq at 6, the pending
        // command stays until 6 is acknowledged.
        session.ack_seq = std::max(session.ack_seq, seq);
        // Compared with the newest number given out, not with the pending command's own id.
        if (session.ack_seq >= session.command_seq)
            session.pending_command.reset();
        // The limits count bytes, and each text is checked separately; one that is too long leaves
        // the previous value standing.
        if (rec_state.size() <= kMaxRecordingStateBytes)
            session.recording_state = std::move(rec_state);
        if (rec_status.size() <= kMaxRecordingStatusBytes)
            session.recording_status = std::move(rec_status);
    });
}

void phone_pilot_push_preview(PhonePilotState& state, std::string_view jpeg_data_url) {
    std::string_view encoded = jpeg_data_url;
    constexpr std::string_view kMarker = "base64,";
    // Without the marker the whole text is taken as base64.
    if (size_t at = encoded.find(kMarker); at != std::string_view::npos)
        encoded.remove_prefix(at + kMarker.size());
    auto bytes = base64_decode(text::trim(encoded));
    // Text that does not decode is dropped, and the caller is not told.
    if (bytes)
        push_preview_frame(state, std::move(*bytes));
}

Status phone_pilot_set_move_scale(PhonePilotState& state, double scale) {
    // Must precede the clamp, which would let NaN through unchanged.
    if (!std::isfinite(scale))
        return std::unexpected(std::string("scale 非法"));
    state.session.with([&](PilotSession& session) { session.move_scale = std::clamp(scale, 0.0, kMaxMoveScale); });
    return {};
}

std::uint32_t phone_pilot_viewer_count(const PhonePilotState& state) {
    return state.viewer_count.load();
}

}  // namespace phone_pilot
