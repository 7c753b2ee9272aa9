// The length that an HTTP Content-Length field announces, read strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace http {

// Visible ASCII or tabs, an optional "+", an unsigned 64-bit decimal; anything else is no length.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

}  // namespace http
