/*
 * Maps a ProviderRequest to the chat body and that body to JSON text; resolution, reference media
 * and extra_params are not carried over.
 */
#include "ai/providers/siliconflow/chat_records.h"

namespace ai::siliconflow {

// "siliconflow/org/chat" gives "org/chat", while "org/chat" comes back unchanged.
std::string model_name(std::string_view model) {
    constexpr std::string_view kPrefix = "siliconflow/";
    // Only the provider's own prefix goes: vendor model names carry a "/" of their own.
    if (model.starts_with(kPrefix))
        return std::string(model.substr(kPrefix.size()));
    return std::string(model);
}

ChatCompletionRequest build_chat_request(const ProviderRequest& request, bool stream) {
    ChatCompletionRequest body;
    body.model = model_name(request.model);
    if (request.system_prompt && !request.system_prompt->empty())
        body.messages.push_back({"system", *request.system_prompt});
    // Added even when the prompt is empty, so messages holds one entry, or two with the system
    // message first.
    body.messages.push_back({"user", request.prompt});
    body.temperature = request.temperature;
    body.max_tokens = request.max_tokens;
    body.top_p = request.top_p;
    body.stream = stream;
    return body;
}

std::string serialize_chat_request(const ChatCompletionRequest& request) {
    return json::to_compact(request);
}

}  // namespace ai::siliconflow
