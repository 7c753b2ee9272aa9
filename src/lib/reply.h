// How a body's value becomes the reply's JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json/value_read.h"

namespace app_lib {

std::string reply_json(const json::Value& value);
std::string reply_json(const std::string& text);
// Without this overload a literal would turn into a bool, since that built-in conversion beats the
// one to std::string, and "abc" would be sent as true.
inline std::string reply_json(const char* text) {
    return reply_json(std::string(text));
}
inline std::string reply_json(bool value) {
    return value ? "true" : "false";
}
std::string reply_json(double value);

template <typename T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)std::string reply_json(T value) {
    return std::to_string(value);
}

// Declared ahead of both bodies so that nested types find each other: for a vector of
// optional<int>, argument lookup searches only std and would miss an overload declared later.
template <typename T>
std::string reply_json(const std::optional<T>& value);
template <typename T>
std::string reply_json(const std::vector<T>& values);

// Records supply `std::string to_json_text(const Record&)` next to their type; it is found by lookup.
template <typename T>
requires requires(const T& t) {
    { to_json_text(t) } -> std::convertible_to<std::string>;
}
std::string reply_json(const T& record) {
    return to_json_text(record);
}

template <typename T>
std::string reply_json(const std::optional<T>& value) {
    return value ? reply_json(*value) : std::string("null");
}

// Elements go through reply_json one by one: {1, 2} gives [1,2] and an empty vector gives [].
template <typename T>
std::string reply_json(const std::vector<T>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += reply_json(values[i]);
    }
    out += ']';
    return out;
}

}  // namespace app_lib
