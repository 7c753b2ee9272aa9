/*
 * Fallbacks for providers that do not override them: the task operations refuse with an error
 * naming id(), and streaming is built on generate.
 */
#include "ai/provider.h"

#include <fmt/format.h>

namespace ai {

AiResult<SubmittedTask> AiProvider::submit_task(ProviderRequest) {
    return std::unexpected(
        AiError::provider(fmt::format("Provider '{}' does not support resumable task submission", id())));
}

AiResult<TaskPollResult> AiProvider::poll_task(std::string, std::optional<json::Value>) {
    return std::unexpected(
        AiError::provider(fmt::format("Provider '{}' does not support resumable task polling", id())));
}

AiResult<std::string> AiProvider::generate_stream(ProviderRequest request, ChunkCallback on_chunk) {
    auto response = TRY(generate(std::move(request)));
    // Calling an empty std::function throws, so a missing callback is skipped. The callback gets a
    // copy, as the content is still returned below.
    if (!response.content.empty() && on_chunk)
        on_chunk(response.content);
    return std::move(response.content);
}

}  // namespace ai
