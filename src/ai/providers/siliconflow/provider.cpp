/*
 * Turns a provider request into one HTTP POST and the reply into text, either read whole as one
 * JSON document or passed on chunk by chunk through a ChatStreamReader. Both calls take the same
 * path: lock the key shared, check that one is set, build and send the body, then test for a
 * broken transfer, a bad status and, for a whole reply, unusable content. The key lock is the
 * state they share with set_api_key, and it is held until the call returns. The body handlers
 * write to locals of the calling method, which reads them once the send is over.
 */
#include "ai/providers/siliconflow/provider.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

#include "ai/providers/siliconflow/chat_records.h"
#include "ai/providers/siliconflow/stream_reader.h"
#include "ai/reply_limits.h"
#include "core/http_status.h"

namespace ai {

using namespace siliconflow;

namespace {

// The server's own reply text goes into the message beside the status; chat_request sets the size
// limit for error replies.
AiError api_error(const http::Response& response) {
    return AiError::provider(
        fmt::format("API error {}: {}", http::status_text(response.status), response.decoded_text()));
}

}  // namespace

// An empty printer is replaced by standard output here, so print_line_ can be called everywhere
// without a check.
SiliconFlowProvider::SiliconFlowProvider(std::string base_url, LinePrinter print_line, http::Client client)
    : base_url_(std::move(base_url)),
      print_line_(print_line ? std::move(print_line) : LinePrinter(print_to_stdout)),
      client_(std::move(client)) {}

bool SiliconFlowProvider::supports_model(std::string_view model) const {
    return model.starts_with("siliconflow/");
}

// Takes the lock exclusively, so no call can see the key half replaced. An empty string still
// counts as a key that is set, because the calls test only whether the optional holds a value.
AiResult<void> SiliconFlowProvider::set_api_key(std::string key) {
    std::unique_lock lock(key_lock_);
    api_key_ = std::move(key);
    return {};
}

std::string SiliconFlowProvider::endpoint() const {
    return fmt::format("{}/v1/chat/completions", base_url_);
}

// Takes the key as an argument and does no locking itself: the caller must already hold key_lock_
// and have checked that a key is set. The limit for a successful body is not set here but by
// generate alone.
http::Request SiliconFlowProvider::chat_request(const std::string& key, std::string body) const {
    auto request = http::Request::post(endpoint(), body, "application/json");
    request.headers.add("Authorization", fmt::format("Bearer {}", key));
    request.max_error_body_bytes = kMaxErrorReplyBytes;
    return request;
}

AiResult<ProviderResponse> SiliconFlowProvider::generate(ProviderRequest request) {
    print_line_(fmt::format("[SiliconFlow] generate called, model: {}", request.model));
    // The key stays leased until the call ends, so a key change waits for calls already under way.
    std::shared_lock lease(key_lock_);
    // Tested under the lease, so the dereference of api_key_ further down stays valid until the
    // method returns.
    if (!api_key_) {
        print_line_("[SiliconFlow] ERROR: API key not set");
        return std::unexpected(AiError::invalid_request("API key not set"));
    }
    const auto body = build_chat_request(request, false);
    print_line_(fmt::format("[SiliconFlow] Request URL: {}", endpoint()));
    print_line_(fmt::format("[SiliconFlow] Request body: {}", json::to_pretty(body)));

    auto http_request = chat_request(*api_key_, serialize_chat_request(body));
    http_request.max_body_bytes = kMaxReplyBytes;
    // A failure once the reply's body has begun is a failed read of the reply, not a failed request.
    std::string reply_body;
    bool body_started = false;
    http_request.on_body = [&](std::string_view piece) {
        body_started = true;
        reply_body.append(piece);
        return true;
    };
    auto response = client_.send(http_request);
    if (!response) {
        // A refused connection leaves the flag false and gives a network error; a connection that
        // drops after the first 100 bytes gives "Failed to read response".
        if (body_started)
            return std::unexpected(
                AiError::provider(fmt::format("Failed to read response: {}", response.error().message)));
        return std::unexpected(AiError::network(response.error()));
    }
    if (!response->success())
        return std::unexpected(api_error(*response));

    auto reply = json::from_text<ChatCompletionResponse>(reply_body);
    if (!reply) {
        print_line_(fmt::format("[SiliconFlow] Failed to parse response: {}", reply.error()));
        print_line_(fmt::format("[SiliconFlow] Raw response: {}", reply_body));
        return std::unexpected(AiError::provider(fmt::format("Failed to parse response: {}", reply.error())));
    }
    // A reply with a success status can still carry an error object. It is tested before the
    // choices, or its message would be hidden behind "No choices in response".
    if (reply->error)
        return std::unexpected(AiError::provider(reply->error->message));
    if (reply->choices.empty())
        return std::unexpected(AiError::provider("No choices in response"));
    std::string content = std::move(reply->choices.front().message.content);
    // size() counts UTF-8 bytes, not characters: a reply of "你好" is printed as 6 chars.
    print_line_(fmt::format("[SiliconFlow] Generation completed, {} chars", content.size()));
    return ProviderResponse{.content = std::move(content), .last_frame_url = std::nullopt};
}

AiResult<std::string> SiliconFlowProvider::generate_stream(ProviderRequest request, ChunkCallback on_chunk) {
    print_line_(fmt::format("[SiliconFlow] generate_stream called, model: {}", request.model));
    // on_chunk runs while this lease is held, so a callback that calls set_api_key and waits for
    // it would block forever.
    std::shared_lock lease(key_lock_);
    if (!api_key_) {
        print_line_("[SiliconFlow] ERROR: API key not set");
        return std::unexpected(AiError::invalid_request("API key not set"));
    }
    const auto body = build_chat_request(request, true);
    print_line_(fmt::format("[SiliconFlow] Streaming request to: {}", endpoint()));

    auto http_request = chat_request(*api_key_, serialize_chat_request(body));
    ChatStreamReader reader(std::move(on_chunk), print_line_);
    std::optional<AiError> stream_error;
    // The handler can only answer yes or no, so the reader's error is kept outside it for use
    // after the send.
    http_request.on_body = [&](std::string_view piece) {
        auto fed = reader.feed(piece);
        if (!fed)
            stream_error = std::move(fed.error());
        return fed.has_value();
    };
    auto response = client_.send(http_request);
    // Comes before the response test so that the caller gets the reader's own message, not
    // whatever the send reports for a body that was refused midway.
    if (stream_error)
        return std::unexpected(std::move(*stream_error));
    // A transfer that breaks midway ends here as well, without the distinction generate makes.
    // Chunks already given to on_chunk are not taken back.
    if (!response)
        return std::unexpected(AiError::network(response.error()));
    if (!response->success())
        return std::unexpected(api_error(*response));
    print_line_(fmt::format("[SiliconFlow] Streaming completed, {} chars", reader.text().size()));
    // A stream that brought no content gives an empty string, not an error.
    return reader.text();
}

std::shared_ptr<SiliconFlowProvider> new_siliconflow_provider(const ProviderSettings& settings) {
    return std::make_shared<SiliconFlowProvider>(settings.siliconflow_base_url, settings.print_line);
}

}  // namespace ai
