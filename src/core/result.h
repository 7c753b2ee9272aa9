// Errors as values: fallible functions return Result<T>, whose error is the message text.
#pragma once

#include <expected>
#include <string>

template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

// Propagates the error of an expected to our caller, else yields its value.
#define TRY(...)                                                    \
    ({                                                              \
        auto&& try_result_ = (__VA_ARGS__);                         \
        if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                             \
    })

// Wraps an error text with a fixed prefix: `.transform_error(prefix("parse: "))`.
inline auto prefix(std::string text) {
    return [text = std::move(text)](const std::string& error) { return text + error; };
}
