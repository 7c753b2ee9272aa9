/*
 * Seals a JSON payload under an AES key and posts it to a relay path without using a login
 * session. Control splits on the context's transport key: a stored one seals the payload at once,
 * while an empty one first costs a challenge round trip and a device signature. Both branches end
 * in a ciphertext, which then takes one shared path through posting, reply check and parsing.
 */
#include "relay/channel_noauth.h"

#include <openssl/crypto.h>

#include "core/base64.h"
#include "core/json/write.h"
#include "relay/brand.h"
#include "relay/challenge_exchange.h"
#include "relay/client_calls.h"
#include "relay/reply_check.h"

namespace relay {
namespace {

// With the identifier "x", "/a" becomes "/a?brand=x" and "/a?b=1" becomes "/a?b=1&brand=x".
std::string with_brand_query(std::string_view path) {
    const char* separator = path.contains('?') ? "&brand=" : "?brand=";
    return std::string(path) + separator + resolve_brand_id();
}

}  // namespace

Result<json::Value> send_noauth_relay_request(const RelayDeviceContext& context, std::string_view path,
                                              const json::Value& payload) {
    const RelayClientContext& client = context.client;
    const DeviceIdentity& device = context.device;
    const std::string target = with_brand_query(path);

    json::Value inner = payload;
    std::string ciphertext;
    if (!client.transport_key.empty()) {
        if (inner.is_object())
            inner["device_id"] = device.device_id;
        ciphertext = TRY(aes_gcm_encrypt_base64(client.transport_key, as_bytes(json::to_compact(inner))));
    } else {
        // No login attempt has agreed a key yet: agree one for this request alone, leaving the stored
        // transport key as it is.
        auto agreement = TRY(agree_relay_challenge(client.http_client, client.server_url, device));
        const auto signature = ed25519_sign(device.signing_key, agreement.challenge_bytes);
        if (inner.is_object()) {
            inner["challenge"] = agreement.challenge;
            inner["device_signature"] = base64_encode(signature);
            inner["device_id"] = device.device_id;
        }
        // The result is held without TRY so that the one-off key is wiped on the next line even
        // when sealing fails; returning early here would skip the wipe.
        auto sealed = aes_gcm_encrypt_base64(agreement.transport_key, as_bytes(json::to_compact(inner)));
        OPENSSL_cleanse(agreement.transport_key.data(), agreement.transport_key.size());
        ciphertext = TRY(std::move(sealed));
    }

    json::Value body = {{"ciphertext", std::move(ciphertext)}, {"device_id", device.device_id}};
    auto response = TRY(post_relay_json(client, target, body, "noauth"));
    response = TRY(check_relay_response(std::move(response)));
    return parse_relay_reply(response, "noauth");
}

}  // namespace relay
