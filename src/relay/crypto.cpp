/*
 * Wraps OpenSSL's EVP calls in functions that take byte views and return plain values. Owning
 * pointers free the handles on early returns and throws alike. Input a caller can get wrong, such
 * as a key of the wrong length, comes back as an error Result, while an unexpected library failure
 * throws through internal_fault; encryption differs and returns its error text for both. The two
 * key derivations share one path: join the inputs, run hkdf_sha256, move the output into a Key32
 * and wipe the temporary buffers.
 */
#include "relay/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <stdexcept>

#include "core/base64.h"
#include "core/random.h"
#include "relay/protocol_labels.h"

namespace relay {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using Mac = std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;
using Kdf = std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)>;

// Twelve bytes is OpenSSL's default GCM nonce length, so the encryption code never sets a length.
// Changing this value alone would make the layout and the cipher disagree.
constexpr size_t kGcmNonceSize = 12;
constexpr size_t kGcmTagSize = 16;
// The largest plaintext one GCM nonce may protect (2^39 - 256 bits).
constexpr std::uint64_t kGcmMaxPlaintext = (std::uint64_t{1} << 36) - 32;
// EVP update calls take an int length.
constexpr size_t kUpdateChunk = size_t{1} << 30;

// The reason of the last OpenSSL error, for texts of faults that should not happen.
std::string openssl_reason() {
    unsigned long code = ERR_get_error();
    // Empties the rest of this thread's error queue, so that a later failure does not report a
    // stale entry.
    ERR_clear_error();
    if (code == 0)
        return "unknown OpenSSL failure";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// Failures of operations that cannot fail for well-sized inputs (allocation, a broken library)
// end the task rather than produce a wrong value.
[[noreturn]] void internal_fault(std::string_view operation) {
    throw std::runtime_error(std::string(operation) + ": " + openssl_reason());
}

// A pointer OpenSSL accepts for a possibly empty buffer.
const unsigned char* data_or_empty(ByteView bytes) {
    // An empty view may hold a null pointer. This byte lends a valid address and is not read,
    // because the size passed with it is zero.
    static const unsigned char kEmpty = 0;
    return bytes.empty() ? &kEmpty : bytes.data();
}

OSSL_PARAM octets(const char* name, ByteView bytes) {
    // The parameter keeps only the pointer, so the viewed bytes must outlive the OpenSSL call that
    // reads them. The cast is there because the constructor takes a non-const pointer.
    return OSSL_PARAM_construct_octet_string(name, const_cast<unsigned char*>(data_or_empty(bytes)), bytes.size());
}

Bytes concat(ByteView first, ByteView second) {
    Bytes out(first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// The input must not exceed 32 bytes, since the copy has no bound of its own; both callers ask
// HKDF for exactly 32. Taking the vector by value lets a temporary be moved in and its own buffer
// wiped.
Key32 to_key32(Bytes bytes) {
    Key32 key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

}  // namespace

Bytes hkdf_sha256(ByteView salt, ByteView key_material, ByteView info, size_t length) {
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf)
        internal_fault("hkdf");
    KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    if (!ctx)
        internal_fault("hkdf");
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. With an empty salt only four slots are
    // used, and the end marker directly follows info.
    OSSL_PARAM params[5];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = octets(OSSL_KDF_PARAM_KEY, key_material);
    // An absent salt is the hash-length string of zeros, exactly what an empty salt means.
    if (!salt.empty())
        params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
    params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
    params[n++] = OSSL_PARAM_construct_end();
    Bytes out(length);
    // HKDF can expand to at most 255 hash blocks, 8160 bytes for SHA-256. A longer request fails
    // here and throws.
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        internal_fault("hkdf");
    return out;
}

std::string hmac_sha256_base64(ByteView key, ByteView message) {
    Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
    if (!mac)
        internal_fault("hmac");
    MacCtx ctx(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    if (!ctx)
        internal_fault("hmac");
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // A null key pointer would mean "no key given" to OpenSSL, so an empty key needs a real
    // address with length zero.
    if (EVP_MAC_init(ctx.get(), data_or_empty(key), key.size(), params) != 1)
        internal_fault("hmac");
    // A message of 2^30 + 5 bytes takes two rounds, of 2^30 and 5 bytes. An empty one takes none,
    // which gives the MAC of the empty message.
    for (size_t done = 0; done < message.size(); done += kUpdateChunk) {
        auto part = message.subspan(done, std::min(kUpdateChunk, message.size() - done));
        if (EVP_MAC_update(ctx.get(), part.data(), part.size()) != 1)
            internal_fault("hmac");
    }
    std::array<std::uint8_t, 32> tag{};
    size_t tag_len = 0;
    if (EVP_MAC_final(ctx.get(), tag.data(), &tag_len, tag.size()) != 1 || tag_len != tag.size()) {
        internal_fault("hmac");
    }
    return base64_encode(tag);
}

Result<Ed25519SigningKey> Ed25519SigningKey::from_seed(ByteView seed) {
    // With the length settled here, a null handle below can only be a library fault, so it throws
    // instead of returning an error.
    if (seed.size() != 32)
        return std::unexpected(std::string("invalid key length"));
    PKey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
    if (!pkey)
        internal_fault("ed25519 key");
    Ed25519SigningKey key;
    size_t len = key.public_key_.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), key.public_key_.data(), &len) != 1 || len != 32) {
        internal_fault("ed25519 public key");
    }
    // Ownership passes from the unique pointer to the shared one. If the shared pointer cannot
    // allocate its control block, it calls the deleter itself, so the handle does not leak.
    key.pkey_ = std::shared_ptr<EVP_PKEY>(pkey.release(), EVP_PKEY_free);
    return key;
}

Ed25519Signature ed25519_sign(const Ed25519SigningKey& key, ByteView message) {
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL refuses a
    // named digest for it.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.pkey_.get()) != 1) {
        internal_fault("ed25519 sign");
    }
    Ed25519Signature signature{};
    size_t len = signature.size();
    // Ed25519 needs the whole message in one call, hence no chunk loop here. The length goes in as
    // the buffer's capacity and comes back as the bytes written.
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, data_or_empty(message), message.size()) != 1 ||
        len != signature.size()) {
        internal_fault("ed25519 sign");
    }
    return signature;
}

Result<std::string> aes_gcm_encrypt_base64(ByteView key, ByteView plaintext) {
    if (key.size() != 32)
        return std::unexpected(std::string("invalid aes key: Invalid Length"));
    const std::string aead_error = "encrypt: aead::Error";
    if (plaintext.size() > kGcmMaxPlaintext)
        return std::unexpected(aead_error);

    // The buffer is laid out as nonce, ciphertext, tag. Five bytes of plaintext need 12 + 5 + 16 =
    // 33 bytes, which become 44 base64 characters. The resize may move the buffer, so pointers
    // into it are taken only afterwards.
    Bytes out = core::random_bytes(kGcmNonceSize);
    out.resize(kGcmNonceSize + plaintext.size() + kGcmTagSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1) {
        return std::unexpected(aead_error);
    }
    size_t written = kGcmNonceSize;
    for (size_t done = 0; done < plaintext.size(); done += kUpdateChunk) {
        // At most 2^30, which fits in an int.
        int part = static_cast<int>(std::min(kUpdateChunk, plaintext.size() - done));
        int len = 0;
        if (EVP_EncryptUpdate(ctx.get(), out.data() + written, &len, plaintext.data() + done, part) != 1) {
            return std::unexpected(aead_error);
        }
        written += static_cast<size_t>(len);
    }
    int final_len = 0;
    // The tag exists only after the final call, so the order of these conditions matters. GCM adds
    // no padding: five plaintext bytes must leave the total at 17, which is also the offset where
    // the tag is written.
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final_len) != 1 ||
        written + static_cast<size_t>(final_len) != kGcmNonceSize + plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out.data() + out.size() - kGcmTagSize) != 1) {
        return std::unexpected(aead_error);
    }
    return base64_encode(out);
}

Key32 derive_session_key(ByteView client_random, ByteView server_random, std::string_view user_id) {
    Bytes key_material = concat(client_random, server_random);
    // The joined order, client before server, is part of the result: swapping the two gives a
    // different key.
    Key32 key = to_key32(hkdf_sha256(as_bytes(user_id), key_material, as_bytes(kSessionKeyLabel), 32));
    OPENSSL_cleanse(key_material.data(), key_material.size());
    return key;
}

Key32 derive_transport_key(ByteView shared_secret, ByteView challenge) {
    // This salt contains the shared secret, so it is wiped below like key material.
    Bytes salt = concat(shared_secret, challenge);
    Key32 key = to_key32(hkdf_sha256(salt, shared_secret, as_bytes(kTransportKeyLabel), 32));
    OPENSSL_cleanse(salt.data(), salt.size());
    return key;
}

X25519Secret X25519Secret::generate() {
    X25519Secret secret;
    // Any 32 bytes will do as a scalar, because X25519 itself fixes the required bits when the
    // scalar is used.
    Bytes fresh = core::random_bytes(secret.scalar_.size());
    std::copy(fresh.begin(), fresh.end(), secret.scalar_.begin());
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return secret;
}

X25519Secret X25519Secret::from_bytes(const Key32& scalar) {
    X25519Secret secret;
    // Copies the scalar; the caller's array is left as it was.
    secret.scalar_ = scalar;
    return secret;
}

// Moving an array only copies it, so the source is wiped explicitly. The moved-from object then
// holds zeros.
X25519Secret::X25519Secret(X25519Secret&& other) noexcept : scalar_(other.scalar_) {
    OPENSSL_cleanse(other.scalar_.data(), other.scalar_.size());
}

X25519Secret& X25519Secret::operator=(X25519Secret&& other) noexcept {
    // Without this test a self-move would wipe the scalar it had just assigned.
    if (this != &other) {
        scalar_ = other.scalar_;
        OPENSSL_cleanse(other.scalar_.data(), other.scalar_.size());
    }
    return *this;
}

X25519Secret::~X25519Secret() {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on an object about to
    // die.
    OPENSSL_cleanse(scalar_.data(), scalar_.size());
}

Key32 X25519Secret::public_key() const {
    // The public key is computed from the scalar on each call and not cached.
    PKey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar_.data(), scalar_.size()), EVP_PKEY_free);
    Key32 out{};
    size_t len = out.size();
    if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), out.data(), &len) != 1 || len != out.size()) {
        internal_fault("x25519 public key");
    }
    return out;
}

Result<Key32> x25519_shared_secret(X25519Secret secret, ByteView peer_public) {
    if (peer_public.size() != 32)
        return std::unexpected(std::string("x25519: peer public key must be 32 bytes"));
    const std::string all_zero = "x25519: the shared secret is all zero (the peer public key is a low-order point)";
    PKey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.scalar().data(), secret.scalar().size()),
             EVP_PKEY_free);
    PKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()),
              EVP_PKEY_free);
    // The peer's length is already checked, so a null handle is a library fault. A low-order point
    // is still accepted here and shows up only at the derive step.
    if (!own || !peer)
        internal_fault("x25519 key");
    PKeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        internal_fault("x25519 derive");
    }
    Key32 shared{};
    size_t len = shared.size();
    // The library itself refuses an all-zero result; the explicit check below keeps the rule
    // whatever provider is configured.
    if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1) {
        // The refusal is an expected answer, so its queue entry is dropped before it can appear in
        // the text of a later fault.
        ERR_clear_error();
        return std::unexpected(all_zero);
    }
    if (len != shared.size())
        internal_fault("x25519 derive");
    static const Key32 kZeros{};
    // Compares in constant time, since one operand is secret.
    if (CRYPTO_memcmp(shared.data(), kZeros.data(), shared.size()) == 0)
        return std::unexpected(all_zero);
    return shared;
}

}  // namespace relay
