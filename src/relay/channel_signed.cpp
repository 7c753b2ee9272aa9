/*
 * Turns a payload into an encrypted envelope that is signed for both device and session, and
 * carries it to the relay by POST or GET. The sending functions all build on
 * send_signed_relay_request, which takes the device challenge from the process-wide cache or
 * fetches one, stamps the payload, serializes it once, then encrypts and signs that one text.
 * Replies pass the reply check before a caller sees them, and signed_relay_json also parses them.
 * The first step that fails ends the call with its error text.
 */
#include "relay/channel_signed.h"

#include <chrono>

#include "core/base64.h"
#include "core/hex.h"
#include "core/http_status.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/random.h"
#include "relay/client_calls.h"
#include "relay/client_challenge_cache.h"
#include "relay/reply_check.h"

namespace relay {

Result<std::string> fetch_device_challenge(const RelayClientContext& client, std::string_view device_id,
                                           std::string_view public_key_text) {
    json::Value body = {{"device_id", device_id}, {"device_public_key", public_key_text}};
    // The parse prefix is given explicitly so that a body that breaks off and one that is not
    // valid JSON (below) share the lead "parse device-challenge: "; the default would read "parse
    // device-challenge response: ".
    auto response = TRY(
        post_relay_json(client, "/api/relay/device-challenge", body, "device-challenge", "parse device-challenge: "));
    // Checked before parsing, so that an error page in some other format is reported by its status
    // and not as a parse failure.
    if (response.status != 200)
        return std::unexpected("device-challenge failed: status " + http::status_text(response.status));
    auto reply = TRY(map_error(json::parse(response.text()), prefix("parse device-challenge: ")));
    // The end iterator also stands for a reply that is not an object, so the one test below covers
    // that case, a missing member and a member that is not a string.
    auto challenge = reply.is_object() ? reply.find("challenge") : reply.end();
    if (challenge == reply.end() || !challenge->is_string())
        return std::unexpected(std::string("missing challenge in device-challenge response"));
    std::string text = challenge->get<std::string>();
    // Cached before it is decoded: a challenge that does not decode is not fetched again until it expires.
    cache_device_challenge(std::string(device_id), text, *client.clock);
    return text;
}

Result<json::Value> send_signed_relay_request(const RelayContext& context, const json::Value& payload) {
    const RelayClientContext& client = context.client;
    const DeviceIdentity& device = context.device;
    // 16 random bytes give 32 hex characters. They are drawn anew for each call, so two object
    // payloads sent under the same cached challenge still differ in their plaintext.
    const std::string nonce = hex_encode(core::random_bytes(16));
    const std::string public_key_text = base64_encode(device.public_key);

    auto challenge = cached_device_challenge(device.device_id, *client.clock);
    if (!challenge)
        challenge = TRY(fetch_device_challenge(client, device.device_id, public_key_text));
    auto challenge_bytes = TRY(map_error(base64_decode_url_tolerant(*challenge), prefix("base64 decode challenge: ")));
    // The signature covers the decoded bytes, while the payload below carries the challenge as the
    // text that was received.
    const std::string device_signature = base64_encode(ed25519_sign(device.signing_key, challenge_bytes));
    // Whole seconds of wall-clock time, with the fraction cut off: 1700000000.9 becomes
    // 1700000000. The cache's deadline runs on the monotonic clock instead, so setting the system
    // time changes this value but not the challenge's life.
    const auto timestamp =
        std::chrono::duration_cast<std::chrono::seconds>(client.clock->now_system().time_since_epoch()).count();

    json::Value inner = payload;
    if (inner.is_object()) {
        inner["session_id"] = context.session.session_id;
        inner["nonce"] = nonce;
        inner["timestamp"] = static_cast<std::int64_t>(timestamp);
        inner["device_id"] = device.device_id;
        inner["challenge"] = *challenge;
        inner["device_signature"] = device_signature;
        inner["request_id"] = client.request_id;
    }
    // The cipher and the session signature cover exactly these bytes.
    const std::string plaintext = json::to_compact(inner);
    auto ciphertext = TRY(aes_gcm_encrypt_base64(client.transport_key, as_bytes(plaintext)));
    // Taken over the plaintext and not the ciphertext, so checking it needs the decrypted text as
    // well as the session key. Serializing the payload a second time for either step would risk a
    // mismatch.
    auto session_signature = hmac_sha256_base64(context.session.session_key, as_bytes(plaintext));
    return json::Value{{"ciphertext", std::move(ciphertext)},
                       {"device_id", device.device_id},
                       {"session_signature", session_signature}};
}

// Building the envelope may itself send a challenge request; when that fails, its error is
// returned and nothing has been posted to the path.
Result<http::Response> post_signed_relay_json(const RelayContext& context, std::string_view path,
                                              const json::Value& payload, std::string_view name,
                                              std::string_view parse_prefix, const http::Headers& headers) {
    auto envelope = TRY(send_signed_relay_request(context, payload));
    auto response = TRY(post_relay_json(context.client, path, envelope, name, parse_prefix, headers));
    return check_relay_response(std::move(response));
}

// The size limit applies to the reply of the GET alone, not to a challenge fetched on the way. A
// reply over the limit fails with the parse text, since the request did reach the relay.
Result<http::Response> get_signed_relay_with_json(const RelayContext& context, std::string_view path_and_query,
                                                  const json::Value& payload, std::string_view name,
                                                  std::optional<std::uint64_t> max_body_bytes) {
    auto envelope = TRY(send_signed_relay_request(context, payload));
    auto response = TRY(get_relay_with_json(context.client, path_and_query, envelope, name, max_body_bytes));
    return check_relay_response(std::move(response));
}

// No parse prefix is passed on, so for the name "x" both a body that breaks off and one that is
// not JSON fail with "parse x response: ".
Result<json::Value> signed_relay_json(const RelayContext& context, std::string_view path, const json::Value& payload,
                                      std::string_view name) {
    auto response = TRY(post_signed_relay_json(context, path, payload, name));
    return parse_relay_reply(response, name);
}

}  // namespace relay
