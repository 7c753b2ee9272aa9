/*
 * Logs a user in with two requests and works out the session key on this side. The first request
 * agrees a transport key and brings a challenge; the second carries the password and the signed
 * challenge, encrypted under that key. The session key is then derived from random bytes of both
 * sides and the user id. The transport key goes into the process-wide store, while the session is
 * only returned.
 */
#include "relay/session_login.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "core/base64.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/random.h"
#include "relay/challenge_exchange.h"
#include "relay/client_calls.h"

namespace relay {
namespace {

constexpr std::string_view kLoginRefusedFallback = "登录失败，请稍后重试";

// Keys, secrets and the password leave no copy behind once a handshake is over.
template <typename Buffer>
void wipe(Buffer& buffer) {
    // OPENSSL_cleanse is used because a plain overwrite of memory that is not read again may be
    // optimized away. The size is passed as a byte count, so the buffer's elements must be one
    // byte each.
    OPENSSL_cleanse(buffer.data(), buffer.size());
}

// The error text of a refused login: the relay's own, "unknown" for a body that is not JSON, else a
// general one.
std::string refusal_text(const http::Response& response) {
    auto body = json::parse(response.text());
    if (!body)
        return "unknown";
    if (const auto* error = json::text_member(*body, "error"))
        return *error;
    return std::string(kLoginRefusedFallback);
}

}  // namespace

http::Client build_login_http_client(const LoginSettings& settings) {
    http::ClientSettings client;
    client.timeouts.reply = settings.reply_timeout;
    client.timeouts.body = settings.body_timeout;
    return http::Client(client);
}

Result<RelaySession> relay_login(std::string_view base_url, std::string_view username, std::string_view password,
                                 const DeviceIdentity& device, const LoginSettings& settings) {
    const std::string base(base_url);
    // Each request of the handshake gets a client of its own with the login's limits.
    auto agreement = TRY(agree_relay_challenge(build_login_http_client(settings), base, device));
    // This is a reference, so the wipe further down clears the agreement's own key. The store
    // received its key by value and keeps it.
    Key32& transport_key = agreement.transport_key;
    // Stored before the login is sent: the relay holds this key for the device from now on.
    set_transport_key(transport_key);

    // The signature covers the challenge's bytes, while the login object carries the challenge in
    // its text form.
    const auto signature = ed25519_sign(device.signing_key, agreement.challenge_bytes);
    Bytes client_random = core::random_bytes(32);
    json::Value login_object = {{"challenge", agreement.challenge},
                                {"client_random", base64_encode(client_random)},
                                {"device_fingerprint", device.fingerprint},
                                {"device_id", device.device_id},
                                {"device_signature", base64_encode(signature)},
                                {"password", password},
                                {"username", username}};
    std::string plaintext = json::to_compact(login_object);
    auto ciphertext = aes_gcm_encrypt_base64(transport_key, as_bytes(plaintext));
    // The wipes stand after the encryption, which needs the key and the text, and before its
    // result is checked, so they also happen when it fails. The password is wiped twice because
    // the JSON object holds a copy besides the one in `plaintext`.
    wipe(plaintext);
    wipe(login_object["password"].get_ref<std::string&>());
    wipe(transport_key);
    if (!ciphertext)
        return std::unexpected(ciphertext.error());

    json::Value login_request = {{"ciphertext", *ciphertext}, {"device_id", device.device_id}};
    auto login_reply =
        TRY(post_json(build_login_http_client(settings), base + "/api/relay/auth/login", login_request, "login"));
    // Only 200 counts as a login; another success status such as 204 is treated as a refusal.
    if (login_reply.status != 200)
        return std::unexpected(refusal_text(login_reply));
    auto body = TRY(map_error(json::parse(login_reply.text()), prefix("parse login response: ")));
    const std::string* session_id = json::text_member(body, "session_id");
    if (!session_id)
        return std::unexpected(std::string("missing session_id"));
    const std::string* server_random = json::text_member(body, "server_random");
    if (!server_random)
        return std::unexpected(std::string("missing server_random"));
    const std::string* expires_at = json::text_member(body, "expires_at");
    auto comfyui = body.find("comfyui_enabled");
    // A missing flag or one that is not a JSON boolean, such as "true" in quotes or 1, counts as
    // false and does not fail the login.
    bool comfyui_enabled = comfyui != body.end() && comfyui->is_boolean() && comfyui->get<bool>();
    auto server_random_bytes = TRY(map_error(base64_decode(*server_random), prefix("base64 decode server_random: ")));
    const std::string* user_id = json::text_member(body, "user_id");

    RelaySession session;
    session.session_id = *session_id;
    session.user_id = user_id ? *user_id : "unknown";
    session.expires_at = expires_at ? *expires_at : "";
    // The user id must be set before this line because it goes into the key. When the relay named
    // none, the key is derived with "unknown". The client's random bytes are needed here once
    // more, which is why they are wiped only afterwards.
    session.session_key = derive_session_key(client_random, server_random_bytes, session.user_id);
    session.comfyui_enabled = comfyui_enabled;
    wipe(client_random);
    return session;
}

}  // namespace relay
