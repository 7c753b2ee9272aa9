// Writing JSON text. Two layouts: compact (no whitespace at all) and pretty (a line per member or
// element, two spaces of indent per level, ": " after a key, no line feed at the end). Texts are
// written with the escapes \" \\ \b \t \n \f \r and \u00xx (lower-case) for the other characters below
// U+0020; everything else, '/' and U+007F included, stays as its UTF-8 bytes. Integers are plain
// decimals; doubles use the shortest digits that read back the same (non-finite ones become null).
// Generic values write their object members in ascending byte order of the keys (ordered values in
// their own order). Bytes that are not UTF-8 (a file name, an environment value, a child program's
// output) are written as U+FFFD, one for each invalid sequence: the text written is always valid UTF-8,
// and writing never throws but for want of memory.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value_read.h"

namespace json {

std::string to_compact(const Value& value);
std::string to_compact(const nlohmann::ordered_json& value);
std::string to_pretty(const Value& value);

// Pieces for writers of other shapes (records), so that every writer lays out text the same way.
struct Layout {
    bool pretty = false;
    int depth = 0;
};

void write_string(std::string& out, std::string_view text);
void write_f64(std::string& out, double value);
void write_value(std::string& out, const Value& value, Layout& layout);

void begin_object(std::string& out, Layout& layout);
void write_key(std::string& out, Layout& layout, bool first, std::string_view key);
void end_object(std::string& out, Layout& layout, bool empty);
void begin_array(std::string& out, Layout& layout);
void begin_element(std::string& out, Layout& layout, bool first);
void end_array(std::string& out, Layout& layout, bool empty);

}  // namespace json
