// Text operations that need Unicode's character data rather than bytes: full case mappings and cuts by
// character. Input must be valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Full case mappings of the root locale: one character may become several ("ß" upper-cases to "SS")
// and context counts (a final capital sigma lower-cases to "ς").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace text
