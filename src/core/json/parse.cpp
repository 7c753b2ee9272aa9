/*
 * Runs a TextReader over the text: first one value, then the check for leftovers.
 */
#include "core/json/parse.h"

#include "core/json/text_reader.h"

namespace json {

Result<Value> parse(std::string_view text) {
    TextReader reader(text);
    Value value = TRY(reader.read_value());
    TRY(reader.end());
    return value;
}

}  // namespace json
