// The error of every provider operation: a kind and the text it carries. Commands show it by its
// message text, the kind's prefix followed by the text ("Invalid request: Missing API key for volc").
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/http_client.h"

namespace ai {

enum class AiErrorKind {
    Provider,
    Network,
    Image,
    Json,
    Io,
    InvalidRequest,
    ModelNotSupported,
    TaskNotFound,
    TaskFailed,
};

struct AiError {
    AiErrorKind kind = AiErrorKind::Provider;
    // The carried text, or the carried error's own message.
    std::string text;

    static AiError provider(std::string text) { return {AiErrorKind::Provider, std::move(text)}; }
    static AiError network(const http::Error& error) { return {AiErrorKind::Network, error.message}; }
    static AiError invalid_request(std::string text) { return {AiErrorKind::InvalidRequest, std::move(text)}; }
    static AiError task_failed(std::string text) { return {AiErrorKind::TaskFailed, std::move(text)}; }

    // "Provider error: {}", "Network error: {}", ... filled with the text.
    std::string message() const;
    bool operator==(const AiError&) const = default;
};

template <class T>
using AiResult = std::expected<T, AiError>;

}  // namespace ai
