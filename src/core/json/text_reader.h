// The strict JSON text reader: a cursor over the whole input that takes one item at a time, so a
// record can be read straight from text in document order (duplicate keys seen, first fault ends the
// reading) without building a tree first. Every fault comes back as a finished message ending in
// " at line {l} column {c}".
//
// Columns count bytes from the start of the line. A fault found on the byte just taken is placed at
// that byte ("error"); a fault found by looking at the next byte is placed at that one ("peek_error").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/number.h"
#include "core/json/value_read.h"
#include "core/result.h"

namespace json {

class TextReader {
  public:
    explicit TextReader(std::string_view text) : text_(text) {}

    // The message placed at the byte last taken, or at the next byte.
    std::string error(std::string_view message) const;
    std::string peek_error(std::string_view message) const;

    // Skips white space and returns the next byte without taking it, or -1 at the end.
    int parse_whitespace();
    void eat() { ++index_; }

    // Typed items; `expected` names what the caller wanted when the item is of another kind.
    Result<std::string> read_string(std::string_view expected);
    Result<bool> read_bool(std::string_view expected);
    Result<Number> read_number(std::string_view expected);
    // Takes a null when one stands next; false leaves the item in place.
    Result<bool> read_null();
    // Any value, as a tree.
    Result<Value> read_value();
    // Checks and passes over any value.
    Status skip_value();

    // Containers. begin_struct accepts an object or an array, begin_seq only an array, begin_map only an
    // object; each counts towards the nesting limit until the matching end_*.
    enum class Shape { Map, Seq };
    Result<Shape> begin_struct(std::string_view expected);
    Status begin_seq(std::string_view expected);
    Status begin_map(std::string_view expected);
    // True when another element follows (not yet read); false at the closing bracket.
    Result<bool> next_element(bool& first);
    // The next key, or nothing at the closing brace. The view lives until the next string is read.
    Result<std::optional<std::string_view>> next_key(bool& first);
    Status object_colon();
    Status end_seq();
    Status end_map();

    // After the top value: only white space may follow.
    Status end();

  private:
    int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
    std::string message_at(std::string_view message, std::size_t index) const;
    std::string invalid_type_here(std::string_view expected);
    Status enter();
    Status parse_ident(std::string_view rest);
    Result<std::string_view> parse_str();
    Status parse_escape();
    Result<std::uint16_t> decode_hex_escape();
    Result<Number> parse_number(bool positive, std::size_t start);
    Status scan_number();

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = 128;
    std::string scratch_;
};

}  // namespace json
