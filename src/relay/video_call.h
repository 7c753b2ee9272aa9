// The relay's video generation: starting a video on one of its video addresses, and asking for the state
// of a video task it started. Both hand back the reply's JSON for the caller to read.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

inline constexpr std::string_view kVideoPath = "/api/relay/generate/video";
inline constexpr std::string_view kVolcVideoPath = "/api/relay/generate/video/volc";
inline constexpr std::string_view kAutodlVideoPath = "/api/relay/generate/video/autodl";
inline constexpr std::string_view kVideoStatusPath = "/api/relay/generate/video/status";

// Sends the payload as it is to `path`. Texts: "generate_video request: {e}", the reply check,
// "parse generate_video response: {e}".
Result<json::Value> relay_generate_video(const RelayContext& context, std::string_view path,
                                         const json::Value& payload);

// Sends {"task_id": task_id}, the identifier exactly as given. Texts: "video_task_status request: {e}", the
// reply check, "parse video_task_status response: {e}".
Result<json::Value> relay_video_task_status(const RelayContext& context, const std::string& task_id);

}  // namespace relay
