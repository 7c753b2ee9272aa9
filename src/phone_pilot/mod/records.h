// The phone pilot's JSON records: what the phone sends (frames, recording actions, the stream's query),
// what the desktop keeps (the pose), and the replies of the pilot commands. Records write their keys in
// the order declared here; absent optionals are written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"

namespace phone_pilot {

// One pose sample from the phone. Every key may be missing or null; what that means is the frame
// route's business.
struct FrameIn {
    std::optional<std::string> session_id;
    std::optional<double> yaw;
    std::optional<double> pitch;
    std::optional<double> roll;
    std::optional<std::vector<double>> position;
    std::optional<double> client_time;
    std::optional<std::string> tracking_state;
};

constexpr auto json_record(json::For<FrameIn>) {
    return json::record<FrameIn>("FrameIn", json::field("sessionId", &FrameIn::session_id),
                                 json::field("yaw", &FrameIn::yaw), json::field("pitch", &FrameIn::pitch),
                                 json::field("roll", &FrameIn::roll), json::field("position", &FrameIn::position),
                                 json::field("clientTime", &FrameIn::client_time),
                                 json::field("trackingState", &FrameIn::tracking_state));
}

struct RecordingActionIn {
    std::optional<std::string> action;
};

constexpr auto json_record(json::For<RecordingActionIn>) {
    return json::record<RecordingActionIn>("RecordingActionIn", json::field("action", &RecordingActionIn::action));
}

// The query of the preview stream; only `token` is looked at.
struct StreamQuery {
    std::optional<std::string> token;
};

// Reads a form-encoded query ("+" is a space, percent escapes decoded). `token` given twice makes the
// query unreadable: "duplicate field `token`".
Result<StreamQuery> read_stream_query(std::string_view query);

// The stored pose, always normalised (see normalize_pose_frame).
struct PoseFrame {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    std::vector<double> position{0, 0, 0};
    double move_scale = 0;
    double client_time = 0;
    std::string tracking_state;
    double received_at = 0;
};

constexpr auto json_record(json::For<PoseFrame>) {
    return json::record<PoseFrame>(
        "PoseFrame", json::field("yaw", &PoseFrame::yaw), json::field("pitch", &PoseFrame::pitch),
        json::field("roll", &PoseFrame::roll), json::field("position", &PoseFrame::position),
        json::field("moveScale", &PoseFrame::move_scale), json::field("clientTime", &PoseFrame::client_time),
        json::field("trackingState", &PoseFrame::tracking_state), json::field("receivedAt", &PoseFrame::received_at));
}

// A recording action raised by the phone and waiting for the desktop.
struct RecordingCommand {
    std::uint64_t id = 0;
    std::string action;
};

constexpr auto json_record(json::For<RecordingCommand>) {
    return json::record<RecordingCommand>("RecordingCommand", json::field("id", &RecordingCommand::id),
                                          json::field("action", &RecordingCommand::action));
}

struct RecordingStatus {
    std::optional<RecordingCommand> command;
    std::uint64_t command_seq = 0;
    std::uint64_t ack_seq = 0;
    std::string state;
    std::string status;
};

constexpr auto json_record(json::For<RecordingStatus>) {
    return json::record<RecordingStatus>(
        "RecordingStatus", json::field("command", &RecordingStatus::command),
        json::field("commandSeq", &RecordingStatus::command_seq), json::field("ackSeq", &RecordingStatus::ack_seq),
        json::field("state", &RecordingStatus::state), json::field("status", &RecordingStatus::status));
}

struct PhonePilotStartReply {
    std::string url;
    std::vector<std::string> urls;
    std::string qr_svg;
    std::uint16_t port = 0;
};

constexpr auto json_record(json::For<PhonePilotStartReply>) {
    return json::record<PhonePilotStartReply>("PhonePilotStartReply", json::field("url", &PhonePilotStartReply::url),
                                              json::field("urls", &PhonePilotStartReply::urls),
                                              json::field("qrSvg", &PhonePilotStartReply::qr_svg),
                                              json::field("port", &PhonePilotStartReply::port));
}
std::string to_json_text(const PhonePilotStartReply& reply);

// When not running every key but `running` is empty.
struct PhonePilotStatus {
    bool running = false;
    std::optional<std::string> url;
    std::vector<std::string> urls;
    std::optional<std::string> qr_svg;
    std::optional<std::uint16_t> port;
};

constexpr auto json_record(json::For<PhonePilotStatus>) {
    return json::record<PhonePilotStatus>(
        "PhonePilotStatus", json::field("running", &PhonePilotStatus::running),
        json::field("url", &PhonePilotStatus::url), json::field("urls", &PhonePilotStatus::urls),
        json::field("qrSvg", &PhonePilotStatus::qr_svg), json::field("port", &PhonePilotStatus::port));
}
std::string to_json_text(const PhonePilotStatus& status);

struct PhonePilotPoll {
    bool connected = false;
    double age_ms = -1;
    std::optional<std::string> session_id;
    std::optional<PoseFrame> frame;
    RecordingStatus recording;
    double move_scale = 0;
};

constexpr auto json_record(json::For<PhonePilotPoll>) {
    return json::record<PhonePilotPoll>(
        "PhonePilotPoll", json::field("connected", &PhonePilotPoll::connected),
        json::field("ageMs", &PhonePilotPoll::age_ms), json::field("sessionId", &PhonePilotPoll::session_id),
        json::field("frame", &PhonePilotPoll::frame), json::field("recording", &PhonePilotPoll::recording),
        json::field("moveScale", &PhonePilotPoll::move_scale));
}
std::string to_json_text(const PhonePilotPoll& poll);

}  // namespace phone_pilot
