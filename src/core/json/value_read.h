// Reading scalar values out of an already parsed JSON value (a command's arguments). Each reader takes
// exactly one JSON kind and refuses everything else with the reader's message, for example
// "invalid type: string \"3\", expected u32" or "invalid value: integer `-1`, expected u32".
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace json {

// Objects keep their keys in ascending byte order; a key given twice keeps its last value.
using Value = nlohmann::json;

// The found value as messages name it: "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"abc\"", "sequence", "map".
std::string unexpected_text(const Value& value);

Result<std::string> as_string(const Value& value);  // expected "a string"
// As as_string, moving the text out of the value, which keeps an empty string: a long text (a whole file in
// base64) is taken over rather than copied.
Result<std::string> take_string(Value& value);
Result<std::int64_t> as_i64(const Value& value);  // integers only, no fraction or exponent
Result<std::uint64_t> as_u64(const Value& value);
Result<std::uint32_t> as_u32(const Value& value);
Result<std::uint16_t> as_u16(const Value& value);
Result<std::uint8_t> as_u8(const Value& value);
Result<double> as_f64(const Value& value);  // any number
Result<bool> as_bool(const Value& value);   // true or false only
// An array of integers 0..255, or a binary value (typed arrays from the page arrive as one).
Result<std::vector<std::uint8_t>> as_bytes(const Value& value);

// The member `key` when the value is an object holding it; null otherwise.
const Value* member(const Value& value, std::string_view key);
// The text of the member `key` when the value is an object holding a JSON string there; null otherwise.
const std::string* text_member(const Value& value, std::string_view key);

// The integer reader behind the ones above, for any integer type.
template <class T>
Result<T> as_integer(const Value& value);

}  // namespace json

#include "core/json/number.h"

namespace json {

template <class T>
Result<T> as_integer(const Value& value) {
    static_assert(Integer<T>);
    if (value.is_number_unsigned())
        return integer_from<T>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return integer_from<T>(value.get<std::int64_t>());
    return std::unexpected(invalid_type(unexpected_text(value), integer_type_name<T>()));
}

}  // namespace json
