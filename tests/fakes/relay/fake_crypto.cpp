/*
 * Wraps OpenSSL in functions that take and return byte buffers. The unique_ptr aliases own the
 * OpenSSL objects, so an early return or a throw frees them. Failures go two ways: random bytes,
 * key generation, HKDF and HMAC throw through fail(), while functions fed with a client's data
 * (unbase64(), x25519(), aes_gcm_decrypt(), ed25519_verify()) return nothing or false, which the
 * caller can turn into a refusal.
 */
#include "fakes/relay/fake_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace fakes::crypto {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Kdf = std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)>;

constexpr std::size_t kGcmNonce = 12;
constexpr std::size_t kGcmTag = 16;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("fake relay crypto: ") + what);
}

}  // namespace

Bytes random_bytes(std::size_t count) {
    Bytes out(count);
    if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        fail("RAND_bytes");
    return out;
}

std::string base64(ByteView bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. 32 bytes need 44 + 1; the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<Bytes> unbase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    if (text.empty())
        return Bytes{};
    Bytes out(text.size() / 4 * 3);
    int written =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" reports 3 written, and taking
    // off 2 leaves the one real byte.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(written) - padding);
    // EVP_DecodeBlock tolerates white space and non-zero trailing bits; the relay does not.
    if (base64(out) != text)
        return std::nullopt;
    return out;
}

X25519Pair x25519_generate() {
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        fail("x25519 keygen");
    // Takes ownership at once, so the throws below do not leak the key.
    PKey key(raw, EVP_PKEY_free);
    X25519Pair pair{Bytes(32), Bytes(32)};
    std::size_t length = 32;
    if (EVP_PKEY_get_raw_private_key(key.get(), pair.secret.data(), &length) != 1 || length != 32)
        fail("x25519 private key");
    // The length is both input (room in the buffer) and output (bytes written), so it is set again
    // before the second call.
    length = 32;
    if (EVP_PKEY_get_raw_public_key(key.get(), pair.public_key.data(), &length) != 1 || length != 32)
        fail("x25519 public key");
    return pair;
}

std::optional<Bytes> x25519(ByteView secret, ByteView peer_public) {
    // The raw pointers below are read for 32 bytes whatever the span's size, so the size check
    // must come first.
    if (secret.size() != 32 || peer_public.size() != 32)
        return std::nullopt;
    PKey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), 32), EVP_PKEY_free);
    PKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), 32), EVP_PKEY_free);
    if (!own || !peer)
        return std::nullopt;
    PKeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr), EVP_PKEY_CTX_free);
    Bytes shared(32);
    std::size_t length = shared.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1 || length != 32)
        return std::nullopt;
    return shared;
}

Bytes hkdf_sha256(ByteView salt, ByteView key_material, ByteView info, std::size_t length) {
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf)
        fail("HKDF fetch");
    KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    char digest[] = "SHA256";
    // OpenSSL refuses an empty octet-string parameter pointer; a one-byte buffer with length 0 is accepted.
    std::uint8_t empty = 0;
    // OSSL_PARAM takes non-const pointers and keeps them without copying. The caller's buffers,
    // digest and empty must therefore live until EVP_KDF_derive has run.
    auto octets = [&](const char* name, ByteView bytes) {
        void* data = bytes.empty() ? static_cast<void*>(&empty) : const_cast<std::uint8_t*>(bytes.data());
        return OSSL_PARAM_construct_octet_string(name, data, bytes.size());
    };
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_KEY, key_material),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        fail("HKDF derive");
    return out;
}

std::string hmac_sha256_base64(ByteView key, ByteView message) {
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), tag, &length))
        fail("HMAC");
    // SHA-256 gives 32 bytes, so the text is 44 characters long.
    return base64(ByteView(tag, length));
}

std::optional<std::string> aes_gcm_decrypt(ByteView key, ByteView sealed) {
    // Keeps the subtraction below from wrapping. Exactly 28 bytes is allowed and means an empty
    // plaintext; 33 bytes hold 5 of ciphertext.
    if (key.size() != 32 || sealed.size() < kGcmNonce + kGcmTag)
        return std::nullopt;
    const std::size_t length = sealed.size() - kGcmNonce - kGcmTag;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plain(length, '\0');
    int written = 0;
    int final_written = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The order matters: cipher, nonce length, then key and nonce together, then the data. The tag
    // has to be set before EVP_DecryptFinal_ex, which compares it. Until that succeeds the bytes
    // in plain are unverified, so every failure returns nothing instead of them.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonce, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &written, sealed.data() + kGcmNonce, static_cast<int>(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTag,
                            const_cast<std::uint8_t*>(sealed.data() + kGcmNonce + length)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + written, &final_written) != 1)
        return std::nullopt;
    return plain;
}

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
    if (public_key.size() != 32 || signature.size() != 64)
        return false;
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), 32), EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing and takes the message in one call.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Comparing with 1 turns both a mismatch (0) and an error (negative) into false.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace fakes::crypto
