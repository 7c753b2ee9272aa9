// The HKDF labels that the program and the relay server share. Changing either one breaks every
// login and every signed request with a relay that still uses the old value: keep them stable.
#pragma once

#include <string_view>

namespace relay {

// HKDF info of the session key (HMAC key of the session signature).
inline constexpr std::string_view kSessionKeyLabel = "tarnis-session-key";
// HKDF info of the transport key (AES-256-GCM key of request bodies).
inline constexpr std::string_view kTransportKeyLabel = "tarnis-transport-key-v1";

static_assert(kSessionKeyLabel.size() == 18);
static_assert(kTransportKeyLabel.size() == 23);

}  // namespace relay
