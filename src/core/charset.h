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

// The same, except that a byte-order mark at the start (UTF-8, UTF-16LE or UTF-16BE) decides the
// charset in place of the named one, and is dropped.
std::string decode_to_utf8_bom_first(std::string_view bytes, std::string_view charset);

}  // namespace text
