/*
 * Turns request records into changes or readings of the shared session, and those into JSON
 * replies. A frame passes two stages: clean_frame drops unusable numbers before the lock is taken,
 * then normalize_pose_frame, under the lock, checks its order against the last stored frame and
 * brings its values into range. phone_state measures age from the receivedAt stored there, so both
 * read the same clock. Recording actions are only left in the session as a pending command.
 */
#include "phone_pilot/server/routes.h"

#include <algorithm>
#include <cmath>

#include "core/json/write.h"

namespace phone_pilot {

namespace {

constexpr std::size_t kMaxSessionIdBytes = 64;
constexpr std::size_t kMaxTrackingStateBytes = 32;

double finite_or_zero(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? *value : 0;
}

CleanFrame clean_frame(const FrameIn& in) {
    CleanFrame frame;
    frame.yaw = finite_or_zero(in.yaw);
    frame.pitch = finite_or_zero(in.pitch);
    frame.roll = finite_or_zero(in.roll);
    // Numbers past the third are ignored, and one non-finite number among the first three drops
    // the whole position.
    if (in.position && in.position->size() >= 3) {
        const auto& p = *in.position;
        if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
            frame.position = std::array{p[0], p[1], p[2]};
    }
    frame.client_time = in.client_time;
    frame.tracking_state = in.tracking_state;
    return frame;
}

// A session id counts only with 1 to 64 bytes.
const std::string* usable_session_id(const FrameIn& in) {
    if (!in.session_id || in.session_id->empty() || in.session_id->size() > kMaxSessionIdBytes)
        return nullptr;
    return &*in.session_id;
}

JsonReply json_ok(json::Value body) {
    return {200, json::to_compact(body)};
}

}  // namespace

std::optional<PoseFrame> normalize_pose_frame(const CleanFrame& frame, double move_scale, bool compare,
                                              double previous_client_time, const core::Clock& clock) {
    if (!frame.client_time || !std::isfinite(*frame.client_time))
        return std::nullopt;
    // Only a strictly older frame is dropped; one with the same clientTime as its predecessor
    // passes.
    if (compare && previous_client_time > *frame.client_time)
        return std::nullopt;
    PoseFrame pose;
    // Wraps yaw into -180 up to but not including 180. 190 gives 370, remainder 10, result -170.
    // The second round is for negative remainders: -190 gives -10, then 350, result 170.
    pose.yaw = std::fmod(std::fmod(frame.yaw + 180, 360) + 360, 360) - 180;
    pose.pitch = std::min(std::max(frame.pitch, -90.0), 90.0);
    pose.roll = std::min(std::max(frame.roll, -90.0), 90.0);
    if (frame.position)
        pose.position.assign(frame.position->begin(), frame.position->end());
    // min and max would let NaN through, as comparisons with it are false, so the finite test has
    // to come before the clamp.
    pose.move_scale =
        std::isfinite(move_scale) ? std::min(std::max(move_scale, 0.0), kMaxMoveScale) : kDefaultMoveScale;
    pose.client_time = *frame.client_time;
    // An overlong state is replaced as a whole, not cut to 32 bytes.
    pose.tracking_state = frame.tracking_state && frame.tracking_state->size() <= kMaxTrackingStateBytes
                              ? *frame.tracking_state
                              : std::string("unknown");
    pose.received_at = pilot_time_ms(clock);
    return pose;
}

JsonReply phone_state(PhonePilotState& state) {
    double now = pilot_time_ms(state.clock);
    return state.session.with([&](const PilotSession& session) {
        double age = session.last_frame ? now - session.last_frame->received_at : -1.0;
        // Unlike the desktop's poll, a negative age (a frame accepted after `now`, or the clock set back)
        // does not count as connected here.
        bool connected = session.last_frame && age >= 0 && age < kConnectedWindowMs;
        json::Value recording = {{"state", session.recording_state}, {"status", session.recording_status}};
        return json_ok({{"ageMs", age},
                        {"connected", connected},
                        {"moveScale", session.move_scale},
                        {"recording", std::move(recording)}});
    });
}

JsonReply post_frame(PhonePilotState& state, const FrameIn& in) {
    if (!in.client_time || !std::isfinite(*in.client_time))
        return json_error_reply(400, "clientTime 缺失或非法");
    CleanFrame frame = clean_frame(in);
    // An empty or overlong id is treated as absent, so such a frame is still held against the last
    // one.
    const std::string* session_id = usable_session_id(in);
    // Comparing and storing share one lock, so no other frame can slip in between and be
    // overwritten by an older one.
    bool accepted = state.session.with([&](PilotSession& session) {
        // A frame that brings a session id other than the stored one starts a session of its own and is
        // not held against the previous session's clock.
        bool compare = session.last_frame && (!session_id || session.session_id == *session_id);
        double previous = session.last_frame ? session.last_frame->client_time : 0;
        auto pose = normalize_pose_frame(frame, session.move_scale, compare, previous, state.clock);
        if (!pose)
            return false;
        if (session_id)
            session.session_id = *session_id;
        session.last_frame = std::move(*pose);
        return true;
    });
    // clientTime was checked above, so a refusal here means the frame came out of order; that is
    // answered with 200, not as an error.
    if (!accepted)
        return json_ok({{"ok", true}, {"stale", true}});
    return json_ok({{"ok", true}, {"receivedAt", pilot_time_ms(state.clock)}});
}

JsonReply post_recording_action(PhonePilotState& state, const RecordingActionIn& in) {
    if (!in.action)
        return json_error_reply(400, "action 缺失");
    if (*in.action != "start" && *in.action != "stop")
        return json_error_reply(400, "未知的录屏动作");
    std::uint64_t seq = state.session.with([&](PilotSession& session) {
        ++session.command_seq;
        // A new action replaces one still pending; the raised number tells two equal actions
        // apart.
        session.pending_command = RecordingCommand{session.command_seq, *in.action};
        return session.command_seq;
    });
    return json_ok({{"ok", true}, {"seq", seq}});
}

JsonReply post_reset(PhonePilotState& state) {
    state.session.with([](PilotSession& session) {
        // Without a last frame the next one is not compared, so any finite clientTime is accepted
        // again. Move scale and recording state stay.
        session.last_frame.reset();
        session.session_id.reset();
    });
    return json_ok({{"ok", true}});
}

}  // namespace phone_pilot
