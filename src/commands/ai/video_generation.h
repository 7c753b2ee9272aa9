// Video generation: through the relay for a logged-in user, else on the local provider the model string
// selects; and the state of a video task the relay started.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ai/registry.h"
#include "commands/ai/video_records.h"
#include "core/json/value_read.h"
#include "core/result.h"
#include "framework/app.h"

namespace commands::ai {

// The relay payload: the request's eleven keys (absent ones null), "model" and "provider" split at the
// model string's last "/", and "action" "generate_video".
json::Value video_generation_payload(const GenerateVideoRequestDto& request);

// The relay's video address for a payload's provider and model: AutoDL's for the provider "autodl", the
// general one for a model naming "grok-video", else Volcano Engine's.
std::string_view video_relay_path(std::string_view provider, std::string_view model);

// With a stored session, the relay's task ("relay server not available" when no context can be built; no
// local fallback). Without one, the provider of the model string (else the default) runs the generation
// to its end and the reply carries a fresh task identifier.
Result<GenerateVideoResultDto> generate_video(const fw::AppHandle& app,
                                              const std::shared_ptr<::ai::AiProviders>& providers,
                                              const GenerateVideoRequestDto& request);

// The relay's view of one of its video tasks, passed on unread.
Result<VideoTaskStatusDto> video_task_status(const fw::AppHandle& app, const std::string& task_id);

}  // namespace commands::ai
