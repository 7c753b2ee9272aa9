// JSON numbers and how they fit C++ number types. A JSON integer arrives either as an unsigned 64-bit
// value (never negative) or as a negative signed 64-bit one; anything that does not fit the target type
// is refused as "invalid value: integer `{n}`, expected {type}". A number written with a fraction or an
// exponent is a double and never fills an integer, even when its value is whole.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "core/json/messages.h"
#include "core/result.h"

namespace json {

// A JSON number as written: an integer without fraction or exponent that fits 64 bits is kept exactly
// (unsigned when not negative); every other number is a double. "-0" is a double.
using Number = std::variant<std::uint64_t, std::int64_t, double>;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

// The type as the messages name it: "i64", "u32", "u8".
template <Integer T>
constexpr std::string_view integer_type_name() {
    constexpr bool is_signed = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1:
            return is_signed ? "i8" : "u8";
        case 2:
            return is_signed ? "i16" : "u16";
        case 4:
            return is_signed ? "i32" : "u32";
        default:
            return is_signed ? "i64" : "u64";
    }
}

template <Integer T>
Result<T> integer_from(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return static_cast<T>(value);
    return std::unexpected(invalid_value(found_integer(value), integer_type_name<T>()));
}

template <Integer T>
Result<T> integer_from(std::int64_t value) {
    if (value >= 0)
        return integer_from<T>(static_cast<std::uint64_t>(value));
    if constexpr (std::is_signed_v<T>) {
        if (value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()))
            return static_cast<T>(value);
    }
    return std::unexpected(invalid_value(found_integer(value), integer_type_name<T>()));
}

template <Integer T>
Result<T> integer_from(const Number& number) {
    if (auto* value = std::get_if<std::uint64_t>(&number))
        return integer_from<T>(*value);
    if (auto* value = std::get_if<std::int64_t>(&number))
        return integer_from<T>(*value);
    return std::unexpected(invalid_type(found_float(std::get<double>(number)), integer_type_name<T>()));
}

inline double to_double(const Number& number) {
    return std::visit([](auto value) { return static_cast<double>(value); }, number);
}

}  // namespace json
