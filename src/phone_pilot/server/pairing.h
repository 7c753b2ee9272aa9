// The pairing check: every request but the page must present the current pairing token, in the query
// (`token`), the `x-pilot-token` header or the `pp_token` cookie. The first source that yields a token
// decides, even when a later one holds another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/http_headers.h"

namespace phone_pilot {

inline constexpr std::string_view kPairingRefusal = "配对 token 缺失或无效";

// The token the request presents, exactly as sent (no percent-decoding, nothing trimmed), or nothing.
std::optional<std::string> extract_pairing_token(std::string_view target, const http::Headers& headers);

}  // namespace phone_pilot
