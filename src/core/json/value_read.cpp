/*
 * Each reader checks the stored kind of a parsed value before extracting its content. On a
 * mismatch, unexpected_text describes what was found, and invalid_type joins that with the
 * expected kind into the error the caller receives. The integer readers share the as_integer
 * template, while the two member lookups report absence with a null pointer instead of an error.
 */
#include "core/json/value_read.h"

#include "core/json/messages.h"

namespace json {

std::string unexpected_text(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            return "null";
        case Value::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        // The library's parser stores non-negative integers as unsigned and negative ones as
        // signed. Reading 18446744073709551615 through the signed case would not keep its value.
        case Value::value_t::number_unsigned:
            return found_integer(value.get<std::uint64_t>());
        case Value::value_t::number_integer:
            return found_integer(value.get<std::int64_t>());
        case Value::value_t::number_float:
            return found_float(value.get<double>());
        case Value::value_t::string:
            return found_string(value.get_ref<const std::string&>());
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        case Value::value_t::binary:
            return "byte array";
    }
    return "null";
}

Result<std::string> as_string(const Value& value) {
    if (value.is_string())
        return value.get<std::string>();
    return std::unexpected(invalid_type(unexpected_text(value), "a string"));
}

Result<std::string> take_string(Value& value) {
    // get_ref yields the stored string itself, so the move empties the tree's own node;
    // get<std::string>() would move a copy.
    if (value.is_string())
        return std::move(value.get_ref<std::string&>());
    return std::unexpected(invalid_type(unexpected_text(value), "a string"));
}

// A number written as 3.0 is stored as a float, so as_integer refuses it even though it is whole.
Result<std::int64_t> as_i64(const Value& value) {
    return as_integer<std::int64_t>(value);
}
Result<std::uint64_t> as_u64(const Value& value) {
    return as_integer<std::uint64_t>(value);
}
Result<std::uint32_t> as_u32(const Value& value) {
    return as_integer<std::uint32_t>(value);
}
Result<std::uint16_t> as_u16(const Value& value) {
    return as_integer<std::uint16_t>(value);
}
Result<std::uint8_t> as_u8(const Value& value) {
    return as_integer<std::uint8_t>(value);
}

Result<double> as_f64(const Value& value) {
    // Integers pass too, but beyond 2^53 they may round: 9007199254740993 becomes
    // 9007199254740992.
    if (value.is_number())
        return value.get<double>();
    return std::unexpected(invalid_type(unexpected_text(value), "f64"));
}

Result<bool> as_bool(const Value& value) {
    if (value.is_boolean())
        return value.get<bool>();
    return std::unexpected(invalid_type(unexpected_text(value), "a boolean"));
}

// Bytes that came as bytes (an invoke's typed array, held as a binary value) are taken as they are.
Result<std::vector<std::uint8_t>> as_bytes(const Value& value) {
    if (value.is_binary())
        return std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end());
    if (!value.is_array())
        return std::unexpected(invalid_type(unexpected_text(value), "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    // The first element that fails ends the call with its own error, so [1, "a"] returns no
    // partial bytes.
    for (const Value& element : value)
        bytes.push_back(TRY(as_u8(element)));
    return bytes;
}

const Value* member(const Value& value, std::string_view key) {
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    // The pointer refers into the caller's tree, so it must not outlive that object or the
    // member's removal.
    return found == value.end() ? nullptr : &*found;
}

const std::string* text_member(const Value& value, std::string_view key) {
    const Value* found = member(value, key);
    return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace json
