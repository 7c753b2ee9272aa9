// The unauthenticated relay channel, for a device that need not be logged in (account creation, mails,
// password reset, prompt-template changes). The payload always travels AES-256-GCM encrypted inside
// {ciphertext, device_id}. With the transport key of an earlier login attempt in the context, that key is
// used; without one, a one-off key is agreed at "/api/relay/challenge" and the device proves itself by
// signing the relay's challenge. No session is read and no reply is decrypted.
#pragma once

#include <string_view>

#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

// POSTs the sealed payload to the path with "?brand={id}" (or "&brand={id}" when the path has a query)
// and returns the relay's JSON reply as sent. An object payload gets `device_id` set (and, with a
// one-off key, `challenge` and `device_signature`), replacing members of those names; any other payload
// is sealed unchanged. Texts of its own: "noauth request: {e}", "parse noauth response: {e}"; the key
// agreement's, the cipher's and the reply check's pass through.
Result<json::Value> send_noauth_relay_request(const RelayDeviceContext& context, std::string_view path,
                                              const json::Value& payload);

}  // namespace relay
