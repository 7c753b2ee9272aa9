// The cryptographic operations of the relay protocol, as stateless free functions: key agreement
// (X25519), the two key derivations (HKDF-SHA256), the body cipher (AES-256-GCM), the session MAC
// (HMAC-SHA256) and device signatures (Ed25519). All are safe on any thread.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace relay {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Key32 = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Base64 (padded, 44 characters) of HMAC-SHA256 of the message under the key.
std::string hmac_sha256_base64(ByteView key, ByteView message);

// An Ed25519 signing key made from its 32-byte seed. Copies share one immutable key object.
class Ed25519SigningKey {
  public:
    // Fails with "invalid key length" unless the seed has exactly 32 bytes.
    static Result<Ed25519SigningKey> from_seed(ByteView seed);
    // The 32-byte encoded public key.
    const Key32& public_key() const { return public_key_; }

  private:
    friend Ed25519Signature ed25519_sign(const Ed25519SigningKey& key, ByteView message);
    std::shared_ptr<EVP_PKEY> pkey_;
    Key32 public_key_{};
};

// Pure Ed25519: deterministic, 64 bytes (R then S).
Ed25519Signature ed25519_sign(const Ed25519SigningKey& key, ByteView message);

// Base64 of nonce (12 random bytes), ciphertext and the 16-byte tag, under a 32-byte key and no
// associated data. Errors: "invalid aes key: Invalid Length", "encrypt: aead::Error".
Result<std::string> aes_gcm_encrypt_base64(ByteView key, ByteView plaintext);

// HKDF-SHA256 (extract then expand) with `length` bytes of output.
Bytes hkdf_sha256(ByteView salt, ByteView key_material, ByteView info, size_t length);

// HKDF-SHA256: salt = the user id's bytes, key material = client random then server random,
// info = the session label.
Key32 derive_session_key(ByteView client_random, ByteView server_random, std::string_view user_id);
// HKDF-SHA256: salt = shared secret then challenge, key material = shared secret, info = the
// transport label.
Key32 derive_transport_key(ByteView shared_secret, ByteView challenge);

// An X25519 secret scalar, wiped when it is destroyed; move-only so that it is used once.
class X25519Secret {
  public:
    // A fresh secret from the random source.
    static X25519Secret generate();
    static X25519Secret from_bytes(const Key32& scalar);
    X25519Secret(X25519Secret&& other) noexcept;
    X25519Secret& operator=(X25519Secret&& other) noexcept;
    X25519Secret(const X25519Secret&) = delete;
    X25519Secret& operator=(const X25519Secret&) = delete;
    ~X25519Secret();

    Key32 public_key() const;
    const Key32& scalar() const { return scalar_; }

  private:
    X25519Secret() = default;
    Key32 scalar_{};
};

// X25519 with the peer's 32-byte public key. The secret is consumed and wiped. A peer key that
// yields the all-zero secret (a low-order point) is refused: such a "shared" secret is known to
// anyone.
Result<Key32> x25519_shared_secret(X25519Secret secret, ByteView peer_public);

}  // namespace relay
