// The Ark video-task exchange: the create-task body (members left out when absent, as the vendor wants)
// and the records its replies are read with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace ai::volc {

// A record of its own because the address is nested one level down in the JSON: "image_url":
// {"url": "..."}.
struct MediaUrl {
    std::string url;
};

// One element of "content", tagged by "type": a text, or an image, video or audio reference with its role.
struct ContentPart {
    // Has to name the member that is filled, since nothing in the type enforces it. A first frame
    // is written as {"type": "image_url", "image_url": {"url": "..."}, "role": "first_frame"}; the
    // builder in create_task.cpp keeps the two in step.
    std::string type;
    std::optional<std::string> text;
    std::optional<MediaUrl> image_url;
    std::optional<MediaUrl> video_url;
    std::optional<MediaUrl> audio_url;
    // Set for media parts; a text part has none.
    std::optional<std::string> role;
};

// build_create_task_request fills the model, content, resolution, ratio, duration and the
// generate_audio, watermark and return_last_frame flags. The other members stay absent and so do
// not appear in the JSON.
struct CreateTaskRequest {
    std::string model;
    std::vector<ContentPart> content;
    std::optional<std::string> callback_url;
    std::optional<bool> return_last_frame;
    std::optional<std::string> service_tier;
    std::optional<std::uint32_t> execution_expires_after;
    std::optional<bool> generate_audio;
    std::optional<bool> draft;
    std::optional<std::string> resolution;
    std::optional<std::string> ratio;
    std::optional<std::int32_t> duration;
    std::optional<std::int64_t> seed;
    std::optional<bool> camera_fixed;
    std::optional<bool> watermark;
};

// The identifier is all that is kept from the creation reply, and later polls need nothing else.
struct CreateTaskResponse {
    std::string id;
};

// Becomes the result of a generation: video_url turns into the response's content, and
// last_frame_url is passed on, absent or not.
struct TaskOutput {
    std::string video_url;
    std::optional<std::string> last_frame_url;
};

// Of the two, poll_task hands on only the message, as the reason for the failure.
struct ApiError {
    std::string code;
    std::string message;
};

// The status decides which optional member matters: poll_task insists on content for "succeeded",
// and for "failed" reads error if it is there, else reports "Unknown error".
struct GetTaskResponse {
    std::string id;
    std::string model;
    std::string status;
    std::optional<TaskOutput> content;
    std::optional<ApiError> error;
};

// clang-format off
constexpr auto json_record(json::For<MediaUrl>) {
    return json::record<MediaUrl>("MediaUrl", json::field("url", &MediaUrl::url));
}
// The quoted names are the ones used in the JSON, so renaming a C++ member leaves the exchange
// unchanged. Each optional is marked to be left out, or the unused media members of a part would
// not be dropped from the body.
constexpr auto json_record(json::For<ContentPart>) {
    return json::record<ContentPart>("ContentPart",
        json::field("type", &ContentPart::type),
        json::field("text", &ContentPart::text).omit_when_absent(),
        json::field("image_url", &ContentPart::image_url).omit_when_absent(),
        json::field("video_url", &ContentPart::video_url).omit_when_absent(),
        json::field("audio_url", &ContentPart::audio_url).omit_when_absent(),
        json::field("role", &ContentPart::role).omit_when_absent());
}
// A member added to the struct has to be listed here as well to reach the body. The model and
// content carry no omit mark, as they are not optional.
constexpr auto json_record(json::For<CreateTaskRequest>) {
    using R = CreateTaskRequest;
    return json::record<R>("CreateTaskRequest",
        json::field("model", &R::model),
        json::field("content", &R::content),
        json::field("callback_url", &R::callback_url).omit_when_absent(),
        json::field("return_last_frame", &R::return_last_frame).omit_when_absent(),
        json::field("service_tier", &R::service_tier).omit_when_absent(),
        json::field("execution_expires_after", &R::execution_expires_after).omit_when_absent(),
        json::field("generate_audio", &R::generate_audio).omit_when_absent(),
        json::field("draft", &R::draft).omit_when_absent(),
        json::field("resolution", &R::resolution).omit_when_absent(),
        json::field("ratio", &R::ratio).omit_when_absent(),
        json::field("duration", &R::duration).omit_when_absent(),
        json::field("seed", &R::seed).omit_when_absent(),
        json::field("camera_fixed", &R::camera_fixed).omit_when_absent(),
        json::field("watermark", &R::watermark).omit_when_absent());
}
constexpr auto json_record(json::For<CreateTaskResponse>) {
    return json::record<CreateTaskResponse>("CreateTaskResponse", json::field("id", &CreateTaskResponse::id));
}
// A record for reading replies, so its optional member needs no omit mark; the same holds for the
// task reply below.
constexpr auto json_record(json::For<TaskOutput>) {
    return json::record<TaskOutput>("TaskOutput",
        json::field("video_url", &TaskOutput::video_url),
        json::field("last_frame_url", &TaskOutput::last_frame_url));
}
constexpr auto json_record(json::For<ApiError>) {
    return json::record<ApiError>("ApiError",
        json::field("code", &ApiError::code),
        json::field("message", &ApiError::message));
}
constexpr auto json_record(json::For<GetTaskResponse>) {
    return json::record<GetTaskResponse>("GetTaskResponse",
        json::field("id", &GetTaskResponse::id),
        json::field("model", &GetTaskResponse::model),
        json::field("status", &GetTaskResponse::status),
        json::field("content", &GetTaskResponse::content),
        json::field("error", &GetTaskResponse::error));
}
// clang-format on

}  // namespace ai::volc
