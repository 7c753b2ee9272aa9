// Interim implementation; replaced by the full strict reader.
#include "core/json/value_read.h"

#include <fmt/format.h>

#include <limits>

namespace json {
namespace {

Result<std::uint64_t> unsigned_in(const Value& v, std::uint64_t max, const char* what) {
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        auto n = v.get<std::uint64_t>();
        if (n > max)
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, what));
        return n;
    }
    if (v.is_number_integer()) {
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), what));
    }
    return std::unexpected(fmt::format("invalid type: {}, expected {}", unexpected_text(v), what));
}

}  // namespace

std::string unexpected_text(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Value::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Value::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Value::value_t::number_float:
            return fmt::format("floating point `{}`", v.get<double>());
        case Value::value_t::string:
            return "string " + v.dump();
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

Result<std::string> as_string(const Value& v) {
    if (v.is_string())
        return v.get<std::string>();
    return std::unexpected(fmt::format("invalid type: {}, expected a string", unexpected_text(v)));
}

Result<std::int64_t> as_i64(const Value& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", n));
        }
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    return std::unexpected(fmt::format("invalid type: {}, expected i64", unexpected_text(v)));
}

Result<std::uint64_t> as_u64(const Value& v) {
    return unsigned_in(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}
Result<std::uint32_t> as_u32(const Value& v) {
    return map_value(unsigned_in(v, std::numeric_limits<std::uint32_t>::max(), "u32"),
                     [](std::uint64_t n) { return static_cast<std::uint32_t>(n); });
}
Result<std::uint16_t> as_u16(const Value& v) {
    return map_value(unsigned_in(v, std::numeric_limits<std::uint16_t>::max(), "u16"),
                     [](std::uint64_t n) { return static_cast<std::uint16_t>(n); });
}

Result<double> as_f64(const Value& v) {
    if (v.is_number())
        return v.get<double>();
    return std::unexpected(fmt::format("invalid type: {}, expected f64", unexpected_text(v)));
}

Result<bool> as_bool(const Value& v) {
    if (v.is_boolean())
        return v.get<bool>();
    return std::unexpected(fmt::format("invalid type: {}, expected a boolean", unexpected_text(v)));
}

Result<std::vector<std::uint8_t>> as_bytes(const Value& v) {
    if (!v.is_array())
        return std::unexpected(fmt::format("invalid type: {}, expected a sequence", unexpected_text(v)));
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const auto& element : v) {
        auto byte = TRY(unsigned_in(element, 255, "u8"));
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return out;
}

}  // namespace json
