/*
 * Generates videos by one of two routes and asks the relay how a video task stands. A stored relay
 * session picks the relay route, where the request becomes a payload, the payload's provider and
 * model pick the address, and the reply is parsed into the result record. Without a session, a
 * provider from the registry does the work in this process and its output is put into the same
 * record. Errors travel as text on both routes, so callers handle them alike.
 */
#include "commands/ai/video_generation.h"

#include <span>

#include "commands/ai/log_target.h"
#include "commands/ai/relay_generation.h"
#include "core/log.h"
#include "core/random.h"
#include "core/uuid.h"
#include "relay/session.h"
#include "relay/video_call.h"

namespace commands::ai {
namespace {

Result<GenerateVideoResultDto> generate_on_relay(const fw::AppHandle& app, const GenerateVideoRequestDto& request) {
    // The session was seen; if it is gone by now, that too is a relay out of reach.
    auto context = TRY(generation_context(app, "relay server not available"));
    const json::Value payload = video_generation_payload(request);
    // The address is chosen from the payload and not from request.model, because the provider
    // exists separately only after the split: "autodl/m" yields "autodl" and "m" here.
    const auto path = video_relay_path(payload["provider"].get_ref<const std::string&>(),
                                       payload["model"].get_ref<const std::string&>());
    auto reply = TRY(relay::relay_generate_video(context, path, payload));
    auto result = json::from_value<GenerateVideoResultDto>(reply);
    // The relay has already accepted the task at this point, so the prefix tells an unreadable
    // reply apart from a failed call.
    if (!result)
        return std::unexpected("parse relay video result: " + result.error());
    return std::move(*result);
}

// The keys of the request are the user's for the relay; a local provider works with the key set on it.
::ai::ProviderRequest provider_request(const GenerateVideoRequestDto& request) {
    ::ai::ProviderRequest out;
    out.model = request.model;
    out.prompt = request.prompt;
    out.resolution = request.resolution;
    out.aspect_ratio = request.aspect_ratio;
    out.duration = request.duration;
    out.reference_images = request.reference_images;
    out.reference_videos = request.reference_videos;
    out.reference_audios = request.reference_audios;
    out.extra_params = request.extra_params;
    return out;
}

Result<GenerateVideoResultDto> generate_locally(const ::ai::ProviderRegistry& registry,
                                                const GenerateVideoRequestDto& request) {
    LOG_INFO(kLogTarget, "Generating video with model: {}", request.model);
    ::ai::SharedProvider provider = registry.find_provider_for_model(request.model);
    // A model string that no provider claims is not an error by itself; the registry's default
    // gets the request, and only an empty default ends the call.
    if (!provider)
        provider = registry.default_provider();
    if (!provider)
        return std::unexpected(std::string("Provider not found"));
    auto random = core::random_bytes(16);
    // The span's fixed size of 16 must match the number of random bytes requested above. The
    // identifier is made here and is not passed to the provider.
    std::string task_id = format_uuid_v4(std::span<const std::uint8_t, 16>(random.data(), 16));
    auto generated = provider->generate(provider_request(request));
    if (!generated)
        return std::unexpected(generated.error().message());
    return GenerateVideoResultDto{std::move(generated->content), std::move(task_id),
                                  std::move(generated->last_frame_url)};
}

}  // namespace

json::Value video_generation_payload(const GenerateVideoRequestDto& request) {
    json::Value payload = json::to_value(request);
    set_relay_model(payload, request.model);
    payload["action"] = "generate_video";
    return payload;
}

std::string_view video_relay_path(std::string_view provider, std::string_view model) {
    // Tested before the model name, so provider "autodl" with model "grok-video-x" still goes to
    // the AutoDL address.
    if (provider == "autodl")
        return relay::kAutodlVideoPath;
    // Matches anywhere in the name, so "my-grok-video-2" counts as well; the comparison is
    // case-sensitive.
    if (model.find("grok-video") != std::string_view::npos)
        return relay::kVideoPath;
    return relay::kVolcVideoPath;
}

Result<GenerateVideoResultDto> generate_video(const fw::AppHandle& app,
                                              const std::shared_ptr<::ai::AiProviders>& providers,
                                              const GenerateVideoRequestDto& request) {
    // The session alone decides the route. An error from the relay is returned as it is and never
    // leads on to the local provider.
    if (relay::has_relay_session())
        return generate_on_relay(app, request);
    return generate_locally(providers->registry(), request);
}

Result<VideoTaskStatusDto> video_task_status(const fw::AppHandle& app, const std::string& task_id) {
    auto context = TRY(generation_context(app, "请先登录账号。Login required."));
    auto reply = TRY(relay::relay_video_task_status(context, task_id));
    auto status = json::from_value<VideoTaskStatusDto>(reply);
    if (!status)
        return std::unexpected("parse video task status: " + status.error());
    return std::move(*status);
}

}  // namespace commands::ai
