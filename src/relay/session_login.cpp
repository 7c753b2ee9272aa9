#include "relay/session_login.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "core/base64.h"
#include "core/http_status.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/random.h"
#include "relay/reply_check.h"

namespace relay {
namespace {

constexpr std::string_view kLoginRefusedFallback = "登录失败，请稍后重试";

// Keys, secrets and the password leave no copy behind once a handshake is over.
template <typename Buffer>
void wipe(Buffer& buffer) {
    OPENSSL_cleanse(buffer.data(), buffer.size());
}

Result<http::Response> post_json(const LoginSettings& settings, std::string url, const json::Value& body,
                                 std::string_view what) {
    auto client = build_login_http_client(settings);
    auto request = http::Request::post(std::move(url), json::to_compact(body), "application/json");
    request.max_error_body_bytes = kMaxErrorBodyBytes;
    auto response = client.send(request);
    if (!response)
        return std::unexpected(fmt::format("{} request: {}", what, response.error().message));
    return std::move(*response);
}

// The member when the value is an object and the member is a text.
const std::string* text_member(const json::Value& value, const char* key) {
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The error text of a refused login: the relay's own, "unknown" for a body that is not JSON, else a
// general one.
std::string refusal_text(const http::Response& response) {
    auto body = json::parse(response.text());
    if (!body)
        return "unknown";
    if (const auto* error = text_member(*body, "error"))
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
    // A fresh key pair for this one agreement; the secret is wiped whatever the outcome.
    auto secret = X25519Secret::generate();
    const Key32 ecdh_public = secret.public_key();
    const std::string base(base_url);

    json::Value challenge_request = {{"device_id", device.device_id},
                                     {"device_public_key", base64_encode(device.public_key)},
                                     {"ecdh_public", base64_encode(ecdh_public)}};
    auto challenge_reply = TRY(post_json(settings, base + "/api/relay/challenge", challenge_request, "challenge"));
    if (challenge_reply.status != 200)
        return std::unexpected("challenge failed: status " + http::status_text(challenge_reply.status));
    auto reply = TRY(map_error(json::parse(challenge_reply.text()), prefix("parse challenge: ")));
    const std::string* challenge = text_member(reply, "challenge");
    if (!challenge)
        return std::unexpected(std::string("missing challenge"));
    const std::string* server_public_text = text_member(reply, "ecdh_public");
    if (!server_public_text)
        return std::unexpected(std::string("missing ecdh_public from server"));
    auto challenge_bytes = TRY(map_error(base64_decode_url_tolerant(*challenge), prefix("base64 decode challenge: ")));
    auto server_public =
        TRY(map_error(base64_decode(*server_public_text), prefix("base64 decode server ecdh public: ")));
    if (server_public.size() != 32)
        return std::unexpected(std::string("server ecdh public key must be 32 bytes"));

    auto shared = TRY(x25519_shared_secret(std::move(secret), server_public));
    Key32 transport_key = derive_transport_key(shared, challenge_bytes);
    wipe(shared);
    // Stored before the login is sent: the relay holds this key for the device from now on.
    set_transport_key(transport_key);

    const auto signature = ed25519_sign(device.signing_key, challenge_bytes);
    Bytes client_random = core::random_bytes(32);
    json::Value login_object = {{"challenge", *challenge},
                                {"client_random", base64_encode(client_random)},
                                {"device_fingerprint", device.fingerprint},
                                {"device_id", device.device_id},
                                {"device_signature", base64_encode(signature)},
                                {"password", password},
                                {"username", username}};
    std::string plaintext = json::to_compact(login_object);
    auto ciphertext = aes_gcm_encrypt_base64(transport_key, as_bytes(plaintext));
    wipe(plaintext);
    wipe(login_object["password"].get_ref<std::string&>());
    wipe(transport_key);
    if (!ciphertext)
        return std::unexpected(ciphertext.error());

    json::Value login_request = {{"ciphertext", *ciphertext}, {"device_id", device.device_id}};
    auto login_reply = TRY(post_json(settings, base + "/api/relay/auth/login", login_request, "login"));
    if (login_reply.status != 200)
        return std::unexpected(refusal_text(login_reply));
    auto body = TRY(map_error(json::parse(login_reply.text()), prefix("parse login response: ")));
    const std::string* session_id = text_member(body, "session_id");
    if (!session_id)
        return std::unexpected(std::string("missing session_id"));
    const std::string* server_random = text_member(body, "server_random");
    if (!server_random)
        return std::unexpected(std::string("missing server_random"));
    const std::string* expires_at = text_member(body, "expires_at");
    auto comfyui = body.find("comfyui_enabled");
    bool comfyui_enabled = comfyui != body.end() && comfyui->is_boolean() && comfyui->get<bool>();
    auto server_random_bytes = TRY(map_error(base64_decode(*server_random), prefix("base64 decode server_random: ")));
    const std::string* user_id = text_member(body, "user_id");

    RelaySession session;
    session.session_id = *session_id;
    session.user_id = user_id ? *user_id : "unknown";
    session.expires_at = expires_at ? *expires_at : "";
    session.session_key = derive_session_key(client_random, server_random_bytes, session.user_id);
    session.comfyui_enabled = comfyui_enabled;
    wipe(client_random);
    return session;
}

}  // namespace relay
