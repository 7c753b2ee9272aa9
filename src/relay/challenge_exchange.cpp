/*
 * Agrees on a transport key with the relay: it posts a one-time X25519 public key with the
 * device's identity, then combines the server's public key and challenge from the reply into the
 * key. Each failing step returns at once with its own error text, so no partial agreement gets
 * out.
 */
#include "relay/challenge_exchange.h"

#include <openssl/crypto.h>

#include "core/base64.h"
#include "core/http_status.h"
#include "core/json/parse.h"
#include "relay/client_calls.h"

namespace relay {

Result<ChallengeAgreement> agree_relay_challenge(const http::Client& client, std::string_view base_url,
                                                 const DeviceIdentity& device) {
    // A fresh key pair for this one agreement; the secret is wiped whatever the outcome.
    auto secret = X25519Secret::generate();
    json::Value request = {{"device_id", device.device_id},
                           {"device_public_key", base64_encode(device.public_key)},
                           {"ecdh_public", base64_encode(secret.public_key())}};
    auto response = TRY(
        post_json(client, std::string(base_url) + "/api/relay/challenge", request, "challenge", "parse challenge: "));
    if (response.status != 200)
        return std::unexpected("challenge failed: status " + http::status_text(response.status));
    auto reply = TRY(map_error(json::parse(response.text()), prefix("parse challenge: ")));
    const std::string* challenge = json::text_member(reply, "challenge");
    if (!challenge)
        return std::unexpected(std::string("missing challenge"));
    const std::string* server_public_text = json::text_member(reply, "ecdh_public");
    if (!server_public_text)
        return std::unexpected(std::string("missing ecdh_public from server"));
    auto challenge_bytes = TRY(map_error(base64_decode_url_tolerant(*challenge), prefix("base64 decode challenge: ")));
    auto server_public =
        TRY(map_error(base64_decode(*server_public_text), prefix("base64 decode server ecdh public: ")));
    // X25519 public keys are exactly 32 bytes long, so any other length is refused before the key
    // computation.
    if (server_public.size() != 32)
        return std::unexpected(std::string("server ecdh public key must be 32 bytes"));

    // Moving the secret in uses it up, which is why its public half was taken for the request
    // beforehand.
    auto shared = TRY(x25519_shared_secret(std::move(secret), server_public));
    Key32 transport_key = derive_transport_key(shared, challenge_bytes);
    // The wipe has to follow the derivation, which reads `shared`. OPENSSL_cleanse is used because
    // a plain memset before the end of a buffer's life may be optimized away.
    OPENSSL_cleanse(shared.data(), shared.size());
    return ChallengeAgreement{*challenge, std::move(challenge_bytes), transport_key};
}

}  // namespace relay
