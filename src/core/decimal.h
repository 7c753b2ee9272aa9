// Unsigned decimals as stored files, peers and headers write them.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace core {

// An optional "+" and ASCII digits that fill the whole text and fit `T`; anything else (white space, a
// "-", an empty text, an overflow) is no number.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned_decimal(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    T value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace core
