// The signed relay channel: a payload becomes the envelope {ciphertext, device_id, session_signature} that
// binds the request to the device (Ed25519 over a relay-issued device challenge) and to the login session
// (HMAC under the session key over the exact plaintext that is encrypted under the transport key).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/json/value_read.h"
#include "core/result.h"
#include "relay/client_context.h"

namespace relay {

// POSTs {device_id, device_public_key} to "/api/relay/device-challenge" and caches the challenge it gets.
Result<std::string> fetch_device_challenge(const RelayClientContext& client, std::string_view device_id,
                                           std::string_view public_key_text);

// The signed envelope of the payload. A cached device challenge is reused while it lives; otherwise one
// is fetched (the only request this sends). An object payload gets the channel's members set in it
// (session_id, nonce, timestamp, device_id, challenge, device_signature, request_id), replacing members of
// the same names; any other payload is sealed unchanged.
Result<json::Value> send_signed_relay_request(const RelayContext& context, const json::Value& payload);

// The whole signed road of one call: the envelope, its POST to the path with any further headers ("{name}
// request: {e}" when no reply arrives, the parse prefix, by default "parse {name} response: ", and {e} when
// an accepted reply's body breaks off), and the reply check. The checked response is returned with its body.
Result<http::Response> post_signed_relay_json(const RelayContext& context, std::string_view path,
                                              const json::Value& payload, std::string_view name,
                                              std::string_view parse_prefix = {}, const http::Headers& headers = {});

// The signed road of a relay route that reads its envelope from the body of a GET: the envelope, the GET
// (see get_relay_with_json for its texts and the size limit) and the reply check.
Result<http::Response> get_signed_relay_with_json(const RelayContext& context, std::string_view path_and_query,
                                                  const json::Value& payload, std::string_view name,
                                                  std::optional<std::uint64_t> max_body_bytes = {});

// The same road to its end: the accepted reply's body as one JSON value ("parse {name} response: {e}").
Result<json::Value> signed_relay_json(const RelayContext& context, std::string_view path, const json::Value& payload,
                                      std::string_view name);

}  // namespace relay
