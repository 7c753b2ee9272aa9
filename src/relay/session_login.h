// The login handshake with the relay: a key agreement that also fetches a one-time challenge
// ("/api/relay/challenge"), then the encrypted login ("/api/relay/auth/login"). It yields the relay
// session and, on the way, stores the transport key of this handshake.
#pragma once

#include <chrono>
#include <string_view>

#include "core/http_client.h"
#include "core/result.h"
#include "relay/device.h"
#include "relay/session.h"

namespace relay {

struct LoginSettings {
    // Each of the two requests may wait this long for its reply, and as long again for the reply's body.
    std::chrono::milliseconds reply_timeout = std::chrono::seconds(15);
    std::chrono::milliseconds body_timeout = std::chrono::seconds(15);
};

// A client of its own for one request of the handshake, with the limits above.
http::Client build_login_http_client(const LoginSettings& settings = {});

// Runs the handshake against the base address and returns the new session (storing it is the caller's
// task). The transport key is stored as soon as it is agreed, before the login request is sent, so a
// refused login still leaves it stored. Blocks the calling thread for up to two requests; logs nothing.
Result<RelaySession> relay_login(std::string_view base_url, std::string_view username, std::string_view password,
                                 const DeviceIdentity& device, const LoginSettings& settings = {});

}  // namespace relay
