// The texts of the JSON reader's refusals. Callers and the front end show them verbatim, so every
// reader in the system words a fault the same way: "invalid type: {found}, expected {what}" and its
// siblings, with the found value named as below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace json {

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// How a found value is named: "integer `5`", "floating point `2.5`", "string \"abc\"".
std::string found_integer(std::uint64_t value);
std::string found_integer(std::int64_t value);
std::string found_float(double value);
std::string found_string(std::string_view text);

// What a record expects: "struct ProjectRecord" and "struct ProjectRecord with 15 elements".
std::string expected_struct(std::string_view name);
std::string expected_struct_elements(std::string_view name, std::size_t count);

}  // namespace json
