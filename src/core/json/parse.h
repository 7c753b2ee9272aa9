// Parsing a whole JSON text into a value, strictly: UTF-8 only, no comments, no trailing commas, no
// NaN, no byte-order mark, escapes checked (a lone surrogate is refused), at most 127 nested
// containers, nothing but white space after the value. A fault reads like
// "EOF while parsing a value at line 1 column 0" or "trailing characters at line 3 column 2".
#pragma once

#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"

namespace json {

// Integers that fit 64 bits stay integers (unsigned when not negative); every other number, "-0"
// included, becomes a double. A key given twice keeps its last value.
Result<Value> parse(std::string_view text);

}  // namespace json
