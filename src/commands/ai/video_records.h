// The records of video generation: the request as the front end sends it (snake_case keys, or an array
// of the fields in order), the reply (also read from the relay's), and a relay video task's state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"

namespace commands::ai {

struct GenerateVideoRequestDto {
    std::string model;
    std::string prompt;
    std::string resolution;
    std::string aspect_ratio;
    std::int32_t duration = 0;
    std::optional<std::vector<std::string>> reference_images;
    std::optional<std::vector<std::string>> reference_videos;
    std::optional<std::vector<std::string>> reference_audios;
    std::optional<std::map<std::string, json::Value>> extra_params;
    std::optional<std::string> volc_api_key;
    std::optional<std::string> autodl_token;
};

// The array form may stop before the AutoDL token (10 or 11 elements).
constexpr auto json_record(json::For<GenerateVideoRequestDto>) {
    using G = GenerateVideoRequestDto;
    return json::record<G>(
        "GenerateVideoRequestDto", json::field("model", &G::model), json::field("prompt", &G::prompt),
        json::field("resolution", &G::resolution), json::field("aspect_ratio", &G::aspect_ratio),
        json::field("duration", &G::duration), json::field("reference_images", &G::reference_images),
        json::field("reference_videos", &G::reference_videos), json::field("reference_audios", &G::reference_audios),
        json::field("extra_params", &G::extra_params), json::field("volc_api_key", &G::volc_api_key),
        json::field_or_default("autodl_token", &G::autodl_token));
}

struct GenerateVideoResultDto {
    std::string video_url;
    std::string task_id;
    std::optional<std::string> last_frame_url;
};

// A relay reply may name the task "id", and may not have the video yet: a missing or null address reads
// as "", so the task the relay created is not lost behind a parse failure.
constexpr auto json_record(json::For<GenerateVideoResultDto>) {
    using G = GenerateVideoResultDto;
    return json::record<G>("GenerateVideoResultDto",
                           json::field_or_default("video_url", &G::video_url).null_as_default(),
                           json::field("task_id", &G::task_id).also_key("id"),
                           json::field("last_frame_url", &G::last_frame_url).omit_when_absent());
}

struct VideoTaskStatusDto {
    std::string id;
    std::string status;
    std::string video_url;
    std::string last_frame_url;
    std::string error_message;
};

// The last three may be missing (empty text) but never null.
constexpr auto json_record(json::For<VideoTaskStatusDto>) {
    using V = VideoTaskStatusDto;
    return json::record<V>("VideoTaskStatusDto", json::field("id", &V::id), json::field("status", &V::status),
                           json::field_or_default("video_url", &V::video_url),
                           json::field_or_default("last_frame_url", &V::last_frame_url),
                           json::field_or_default("error_message", &V::error_message));
}

// Command-argument reader (object or array form).
Result<GenerateVideoRequestDto> read_generate_video_request(const json::Value& value);

// Replies: every key in declaration order; the result leaves an absent last frame out.
std::string to_json_text(const GenerateVideoResultDto& result);
std::string to_json_text(const VideoTaskStatusDto& status);

}  // namespace commands::ai
