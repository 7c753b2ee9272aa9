// The chat-completions exchange with SiliconFlow: the request body as the vendor takes it (every key
// written, absent values as null) and the records its replies and stream chunks are read with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider.h"
#include "core/json/record.h"

namespace ai::siliconflow {

struct ChatMessage {
    std::string role;
    std::string content;
};

struct ChatCompletionRequest {
    std::string model;
    std::vector<ChatMessage> messages;
    std::optional<double> temperature;
    std::optional<std::uint32_t> max_tokens;
    std::optional<double> top_p;
    bool stream = false;
};

struct ApiError {
    std::string message;
};

struct ChatMessageResponse {
    std::string content;
};

struct ChatChoice {
    ChatMessageResponse message;
};

struct ChatCompletionResponse {
    std::vector<ChatChoice> choices;
    std::optional<ApiError> error;
};

struct StreamDelta {
    std::optional<std::string> content;
};

struct StreamChoice {
    StreamDelta delta;
};

struct StreamChunk {
    std::vector<StreamChoice> choices;
};

// clang-format off
constexpr auto json_record(json::For<ChatMessage>) {
    return json::record<ChatMessage>("ChatMessage",
        json::field("role", &ChatMessage::role),
        json::field("content", &ChatMessage::content));
}
constexpr auto json_record(json::For<ChatCompletionRequest>) {
    return json::record<ChatCompletionRequest>("ChatCompletionRequest",
        json::field("model", &ChatCompletionRequest::model),
        json::field("messages", &ChatCompletionRequest::messages),
        json::field("temperature", &ChatCompletionRequest::temperature),
        json::field("max_tokens", &ChatCompletionRequest::max_tokens),
        json::field("top_p", &ChatCompletionRequest::top_p),
        json::field("stream", &ChatCompletionRequest::stream));
}
constexpr auto json_record(json::For<ApiError>) {
    return json::record<ApiError>("ApiError", json::field("message", &ApiError::message));
}
constexpr auto json_record(json::For<ChatMessageResponse>) {
    return json::record<ChatMessageResponse>("ChatMessageResponse",
        json::field("content", &ChatMessageResponse::content));
}
constexpr auto json_record(json::For<ChatChoice>) {
    return json::record<ChatChoice>("ChatChoice", json::field("message", &ChatChoice::message));
}
constexpr auto json_record(json::For<ChatCompletionResponse>) {
    return json::record<ChatCompletionResponse>("ChatCompletionResponse",
        json::field("choices", &ChatCompletionResponse::choices),
        json::field("error", &ChatCompletionResponse::error));
}
constexpr auto json_record(json::For<StreamDelta>) {
    return json::record<StreamDelta>("StreamDelta", json::field("content", &StreamDelta::content));
}
constexpr auto json_record(json::For<StreamChoice>) {
    return json::record<StreamChoice>("StreamChoice", json::field("delta", &StreamChoice::delta));
}
constexpr auto json_record(json::For<StreamChunk>) {
    return json::record<StreamChunk>("StreamChunk", json::field("choices", &StreamChunk::choices));
}
// clang-format on

// The vendor's model name: the model string without one leading "siliconflow/" (a further "/" stays).
std::string model_name(std::string_view model);

// The body for a request: an optional system message (when the system prompt is not empty), then the
// user's prompt; the sampling values passed through as they are.
ChatCompletionRequest build_chat_request(const ProviderRequest& request, bool stream);

// The body as sent: compact JSON in the vendor's key order.
std::string serialize_chat_request(const ChatCompletionRequest& request);

}  // namespace ai::siliconflow
