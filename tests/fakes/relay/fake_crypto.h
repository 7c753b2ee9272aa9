// The relay side of the protocol's cryptography, written straight on OpenSSL so that the fake relay checks
// our wrappers instead of sharing their faults: X25519, HKDF-SHA256, AES-256-GCM, HMAC-SHA256, Ed25519 and
// strict base64.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fakes::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView view(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string text_of(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

Bytes random_bytes(std::size_t count);

// Standard alphabet with '=' padding.
std::string base64(ByteView bytes);
// Standard alphabet, padding required and canonical (the text must be exactly what base64() writes).
std::optional<Bytes> unbase64(std::string_view text);

struct X25519Pair {
    Bytes secret;      // 32 bytes
    Bytes public_key;  // 32 bytes
};
X25519Pair x25519_generate();
std::optional<Bytes> x25519(ByteView secret, ByteView peer_public);

Bytes hkdf_sha256(ByteView salt, ByteView key_material, ByteView info, std::size_t length);
std::string hmac_sha256_base64(ByteView key, ByteView message);

// Nonce (12) || ciphertext || tag (16); nothing when the layout or the tag does not hold.
std::optional<std::string> aes_gcm_decrypt(ByteView key, ByteView sealed);

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace fakes::crypto
