// How the JSON tests read a record in the command form (the argument text parsed, then read as the
// dispatcher reads it), and how they print the outcome of a read.
#pragma once

#include <string>
#include <string_view>

#include "core/json/parse.h"
#include "core/json/record.h"

namespace json_test {

template <class T>
Result<T> command_form(std::string_view text) {
    auto value = json::parse(text);
    if (!value)
        return std::unexpected("argument does not parse: " + value.error());
    return json::from_value<T>(*value);
}

// The error text, or "ok".
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? "ok" : result.error();
}

}  // namespace json_test
