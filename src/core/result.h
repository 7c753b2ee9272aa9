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
        if (!try_result_)                                           \
            return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                             \
    })

// g++ 12's std::expected has no monadic members yet; these free functions stand in for them.

// Rewrites the error, keeps the value: `map_error(parse(text), prefix("parse: "))`.
template <typename T, typename F>
std::expected<T, std::string> map_error(std::expected<T, std::string> result, F&& f) {
    if (result)
        return result;
    return std::unexpected(f(result.error()));
}

// Converts the value, keeps the error.
template <typename T, typename F>
auto map_value(std::expected<T, std::string> result, F&& f)
    -> std::expected<decltype(f(std::move(*result))), std::string> {
    if (!result)
        return std::unexpected(std::move(result.error()));
    return f(std::move(*result));
}

// Wraps an error text with a fixed prefix.
inline auto prefix(std::string text) {
    return [text = std::move(text)](const std::string& error) { return text + error; };
}
