// UTF-8 text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>

namespace text {

bool is_valid_utf8(std::string_view bytes);
// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Decodes "%XX" escapes into bytes; a "%" without two hex digits stays as it is. The result is bytes,
// not necessarily UTF-8.
std::string percent_decode(std::string_view text);
// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace text
