/*
 * Builds the reader's message texts from small parts. The functions that name a found value or an
 * expected record return fragments, which callers pass to invalid_type, invalid_value or
 * invalid_length to get the whole sentence. Nothing is shared between calls, and positions in the
 * text are not added here.
 */
#include "core/json/messages.h"

#include <fmt/format.h>

#include "core/json/float_text.h"

namespace json {

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string found_integer(std::uint64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string found_integer(std::int64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string found_float(double value) {
    return fmt::format("floating point `{}`", format_f64(value));
}

std::string found_string(std::string_view text) {
    // The found text is quoted with its invisible characters spelled out, so a message never
    // carries a raw line break or control character.
    std::string out = "string \"";
    // Read as unsigned so that the bytes of a multi-byte UTF-8 character stay at 0x80 or above and
    // are copied as they are. Where char is signed they would be negative and fall into the
    // control character branch.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string expected_struct(std::string_view name) {
    return fmt::format("struct {}", name);
}

std::string expected_struct_elements(std::string_view name, std::size_t count) {
    // Only a count of one drops the plural, so zero reads "0 elements".
    return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

}  // namespace json
