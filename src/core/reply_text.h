// Reading a reply body as text for messages and logs: decoded by the charset its content type names
// (UTF-8 by default), and cut to a number of characters without splitting one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/http_client.h"

namespace text {

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace text

namespace http {

// The body decoded to UTF-8 by the charset of the reply's content type (UTF-8 when none is named).
std::string response_text(const Response& response);

}  // namespace http
