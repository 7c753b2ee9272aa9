// Reading text that arrives as bytes in a named character set (HTTP bodies and their Content-Type).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The charset parameter of a Content-Type value ("text/plain; charset=GBK" gives "GBK"), without quotes.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// The bytes decoded from the charset into UTF-8; bytes that do not decode become U+FFFD. A charset the
// system does not know reads as UTF-8.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace text
