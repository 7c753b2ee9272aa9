/*
 * Appends JSON text to a string the caller owns, either compact or indented. write_any walks a
 * tree recursively and emits containers through the begin, key, element and end functions, which
 * can also be called directly to stream output without a tree. They share the Layout, whose depth
 * goes up at each begin and down at each end, so the calls must be paired. Commas depend on the
 * `first` flag that the caller keeps.
 */
#include "core/json/write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/json/float_text.h"
#include "core/text.h"

namespace json {
namespace {

// The escape written for each byte, or nothing for bytes written as they are.
constexpr std::array<std::string_view, 256> kEscapes = [] {
    // Entries start as empty views, and write_string takes an empty view to mean that the byte
    // needs no escape.
    std::array<std::string_view, 256> escapes{};
    constexpr std::string_view kControl[32] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
    };
    for (int c = 0; c < 32; ++c)
        escapes[c] = kControl[c];
    // Beyond the control bytes only the quote and the backslash are escaped; a slash and byte 0x7f
    // go out unchanged.
    escapes['"'] = "\\\"";
    escapes['\\'] = "\\\\";
    return escapes;
}();

template <class Int>
void write_integer(std::string& out, Int value) {
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the
    // conversion cannot run out of room and `ec` needs no check. to_chars adds no terminator,
    // which is why `end` bounds the append.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void new_line(std::string& out, const Layout& layout) {
    out += '\n';
    out.append(static_cast<std::size_t>(layout.depth) * 2, ' ');
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // Start of the run not yet copied; runs are appended whole rather than byte by byte. For a"b,
    // the quote at index 1 flushes a, writes the escape and sets this to 2, and the final append
    // adds b.
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (std::string_view escape = kEscapes[byte]; !escape.empty()) {
                out.append(text, plain_from, i - plain_from);
                out += escape;
                plain_from = i + 1;
            }
            ++i;
            continue;
        }
        std::size_t invalid = 1;
        if (std::size_t length = text::utf8_sequence_length(text, i, invalid)) {
            i += length;
            continue;
        }
        out.append(text, plain_from, i - plain_from);
        out += "\xEF\xBF\xBD";
        i += invalid;
        plain_from = i;
    }
    // When the text ends in an escaped byte, plain_from equals its size, which append accepts and
    // adds nothing.
    out.append(text, plain_from);
    out += '"';
}

void write_f64(std::string& out, double value) {
    // JSON has no spelling for NaN or the infinities.
    if (std::isfinite(value)) {
        out += format_f64(value);
    } else {
        out += "null";
    }
}

void begin_object(std::string& out, Layout& layout) {
    out += '{';
    ++layout.depth;
}

// The caller must write exactly one value after this, since the colon is already out.
void write_key(std::string& out, Layout& layout, bool first, std::string_view key) {
    if (!first)
        out += ',';
    if (layout.pretty)
        new_line(out, layout);
    write_string(out, key);
    out += layout.pretty ? ": " : ":";
}

void end_object(std::string& out, Layout& layout, bool empty) {
    // The depth drops before the line break so that the closing brace lines up with the line that
    // opened the object. An empty object skips the break and stays {} even in pretty form.
    --layout.depth;
    if (layout.pretty && !empty)
        new_line(out, layout);
    out += '}';
}

void begin_array(std::string& out, Layout& layout) {
    out += '[';
    ++layout.depth;
}

// Pretty output of [1,2] puts each number on its own line, two spaces in, with the comma ending
// the line before.
void begin_element(std::string& out, Layout& layout, bool first) {
    if (!first)
        out += ',';
    if (layout.pretty)
        new_line(out, layout);
}

void end_array(std::string& out, Layout& layout, bool empty) {
    --layout.depth;
    if (layout.pretty && !empty)
        new_line(out, layout);
    out += ']';
}

namespace {

// A template so that key-sorted and insertion-ordered trees share one walk, each keeping its own
// key order.
template <class Json>
void write_any(std::string& out, const Json& value, Layout& layout) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.template get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            write_integer(out, value.template get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            write_integer(out, value.template get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            write_f64(out, value.template get<double>());
            return;
        case Json::value_t::string:
            write_string(out, value.template get_ref<const std::string&>());
            return;
        case Json::value_t::array: {
            begin_array(out, layout);
            bool first = true;
            for (const auto& element : value) {
                begin_element(out, layout, first);
                first = false;
                write_any(out, element, layout);
            }
            // `first` is still true only if the loop never ran, so it doubles as the `empty`
            // argument.
            end_array(out, layout, first);
            return;
        }
        case Json::value_t::object: {
            begin_object(out, layout);
            bool first = true;
            // Iterating the underlying map gives key and value pairs; iterating the JSON value
            // itself would give only the values.
            for (const auto& [key, member] : value.template get_ref<const typename Json::object_t&>()) {
                write_key(out, layout, first, key);
                first = false;
                write_any(out, member, layout);
            }
            end_object(out, layout, first);
            return;
        }
        case Json::value_t::binary: {
            // Raw bytes have no JSON form of their own; they go out as an array of numbers.
            begin_array(out, layout);
            bool first = true;
            for (std::uint8_t byte : value.get_binary()) {
                begin_element(out, layout, first);
                first = false;
                // to_chars treats a std::uint8_t as a number, so byte 65 is written as 65 and not
                // as the letter A.
                write_integer(out, byte);
            }
            end_array(out, layout, first);
            return;
        }
    }
}

}  // namespace

void write_value(std::string& out, const Value& value, Layout& layout) {
    write_any(out, value, layout);
}

std::string to_compact(const Value& value) {
    std::string out;
    Layout layout;
    write_value(out, value, layout);
    return out;
}

std::string to_compact(const nlohmann::ordered_json& value) {
    std::string out;
    Layout layout;
    // Calls write_any directly because write_value takes a Value, whose objects would sort the
    // keys.
    write_any(out, value, layout);
    return out;
}

std::string to_pretty(const Value& value) {
    std::string out;
    Layout layout{.pretty = true};
    write_value(out, value, layout);
    return out;
}

}  // namespace json
