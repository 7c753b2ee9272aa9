// Image generation through the relay for a logged-in user: the request record as the front end sends it
// (snake_case keys, or an array of the six fields in order), its relay payload and the command.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

struct GenerateRequestDto {
    std::string prompt;
    std::string model;
    std::string size;
    std::string aspect_ratio;
    std::optional<std::vector<std::string>> reference_images;
    std::optional<std::map<std::string, json::Value>> extra_params;
};

constexpr auto json_record(json::For<GenerateRequestDto>) {
    using G = GenerateRequestDto;
    return json::record<G>("GenerateRequestDto", json::field("prompt", &G::prompt), json::field("model", &G::model),
                           json::field("size", &G::size), json::field("aspect_ratio", &G::aspect_ratio),
                           json::field("reference_images", &G::reference_images),
                           json::field("extra_params", &G::extra_params));
}

// Command-argument reader (object or array form).
Result<GenerateRequestDto> read_generate_request(const json::Value& value);

inline constexpr std::string_view kImageLoginText = "请先登录账号以使用图片生成。Image generation requires login.";

// The request's six keys (absent lists and maps as null) with "model" and "provider" split at the
// model string's last "/".
json::Value image_generation_payload(const GenerateRequestDto& request);

// The image login text, "relay server not available", then the relay image call: the image address as
// the relay gave it, or the first failure's text unchanged.
Result<std::string> generate_image(const fw::AppHandle& app, const GenerateRequestDto& request);

}  // namespace commands::ai
