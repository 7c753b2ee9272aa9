// The key agreement at "/api/relay/challenge" that login and the unauthenticated channel share: an
// ephemeral X25519 key pair, the relay's one-time challenge and its X25519 public key, and from them a
// transport key bound to that challenge.
#pragma once

#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/result.h"
#include "relay/crypto.h"
#include "relay/device.h"

namespace relay {

struct ChallengeAgreement {
    std::string challenge;  // the text exactly as the relay sent it
    Bytes challenge_bytes;  // what the device signs
    Key32 transport_key;    // the caller wipes it when done
};

// Posts {device_id, device_public_key, ecdh_public} with the client and derives the key. Texts: "challenge
// request: {e}", "challenge failed: status {code and reason}" (anything but 200), "parse challenge: {e}",
// "missing challenge", "missing ecdh_public from server", "base64 decode challenge: {e}" (URL-safe letters
// read as standard ones), "base64 decode server ecdh public: {e}" (standard alphabet only), "server ecdh
// public key must be 32 bytes", and the key agreement's refusal of a low-order relay key.
Result<ChallengeAgreement> agree_relay_challenge(const http::Client& client, std::string_view base_url,
                                                 const DeviceIdentity& device);

}  // namespace relay
