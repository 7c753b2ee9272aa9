// What every AI provider offers, and the records that cross that interface. Providers are shared through
// std::shared_ptr<AiProvider> and are safe to use from several threads at once; the operations that
// reach the network block the calling worker until they end.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/error.h"
#include "core/json/value_read.h"

namespace ai {

// A request of submit_task, generate and generate_stream. `model` is the whole model string, provider
// prefix included; each provider strips or maps it itself.
struct ProviderRequest {
    std::string model;
    std::string prompt;
    std::optional<std::string> system_prompt;
    std::optional<double> temperature;
    std::optional<double> top_p;
    std::optional<std::uint32_t> max_tokens;
    std::string resolution;
    std::string aspect_ratio;
    // Signed, as the video command reads it: a duration of -1 reaches the vendor as -1.
    std::optional<std::int32_t> duration;
    std::optional<std::vector<std::string>> reference_images;
    std::optional<std::vector<std::string>> reference_videos;
    std::optional<std::vector<std::string>> reference_audios;
    std::optional<std::map<std::string, json::Value>> extra_params;
};

struct ProviderResponse {
    // The generated text (chat) or the address of the generated video (video tasks).
    std::string content;
    std::optional<std::string> last_frame_url;
    bool operator==(const ProviderResponse&) const = default;
};

struct SubmittedTask {
    std::string task_id;
    // Handed back to poll_task by the caller.
    std::optional<json::Value> metadata;
};

struct TaskPollResult {
    enum class State { Pending, Succeeded, Failed };
    State state = State::Pending;
    ProviderResponse response;  // when Succeeded
    std::string failure;        // when Failed: why the remote task ended without a result

    static TaskPollResult pending() { return {}; }
    static TaskPollResult succeeded(ProviderResponse response) { return {State::Succeeded, std::move(response), {}}; }
    static TaskPollResult failed(std::string why) { return {State::Failed, {}, std::move(why)}; }
    bool operator==(const TaskPollResult&) const = default;
};

// Called once per piece of generated text, in order, never concurrently with itself.
using ChunkCallback = std::function<void(std::string piece)>;

class AiProvider : public std::enable_shared_from_this<AiProvider> {
  public:
    virtual ~AiProvider() = default;

    virtual std::string id() const = 0;
    virtual bool supports_model(std::string_view model) const = 0;
    // The provider as std::shared_ptr<its concrete type>, for callers that need operations of their own
    // (see provider_cast).
    virtual std::any as_any() = 0;
    // No models unless the provider lists some.
    virtual std::vector<std::string> list_models() const { return {}; }
    virtual AiResult<void> set_api_key(std::string key) = 0;
    // Whether remote tasks can be submitted and polled separately.
    virtual bool supports_resumable() const = 0;
    // Refused unless the provider runs remote tasks: "Provider '{id}' does not support resumable task submission".
    virtual AiResult<SubmittedTask> submit_task(ProviderRequest request);
    // Refused unless the provider runs remote tasks: "Provider '{id}' does not support resumable task polling".
    virtual AiResult<TaskPollResult> poll_task(std::string task_id, std::optional<json::Value> metadata);
    virtual AiResult<ProviderResponse> generate(ProviderRequest request) = 0;
    // Unless the provider streams: runs generate and hands its whole content over as one piece (none
    // when it is empty); returns the content.
    virtual AiResult<std::string> generate_stream(ProviderRequest request, ChunkCallback on_chunk);

  protected:
    // as_any for a concrete provider type.
    template <class Concrete>
    std::any self_as_any(Concrete* self) {
        return std::shared_ptr<Concrete>(shared_from_this(), self);
    }
};

using SharedProvider = std::shared_ptr<AiProvider>;

// The concrete provider behind a shared handle, or null when it is of another type.
template <class Concrete>
std::shared_ptr<Concrete> provider_cast(const SharedProvider& provider) {
    if (!provider)
        return nullptr;
    std::any any = provider->as_any();
    auto* concrete = std::any_cast<std::shared_ptr<Concrete>>(&any);
    return concrete ? *concrete : nullptr;
}

}  // namespace ai
