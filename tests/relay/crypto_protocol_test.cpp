// The protocol's compositions of the primitives: key derivations, the body layout, signatures and
// the refusals. Expected values are computed here with OpenSSL directly, never with our wrappers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/base64.h"
#include "core/random.h"
#include "relay/crypto.h"
#include "relay/protocol_labels.h"
#include "support/bytes.h"

using namespace relay;

namespace {

using test_support::bytes_of;

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The expected values' HMAC-SHA-256, whose result is always 32 bytes. An empty vector may have a
// null data pointer, which is not the same to OpenSSL's HMAC functions as a key of length zero, so
// an address that is never null is passed in its place.
Bytes hmac(const Bytes& key, const Bytes& data) {
    unsigned char out[32];
    unsigned int len = 0;
    static const unsigned char kNoKey = 0;
    HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), data.data(), data.size(), out,
         &len);
    return Bytes(out, out + len);
}

// RFC 5869 by hand, for one 32-byte block: PRK = HMAC(salt, IKM); OKM = HMAC(PRK, info || 0x01).
Key32 hand_hkdf(const Bytes& salt, const Bytes& ikm, std::string_view info) {
    Bytes prk = hmac(salt, ikm);
    Bytes block = hmac(prk, concat(bytes_of(info), Bytes{0x01}));
    Key32 out{};
    std::copy(block.begin(), block.end(), out.begin());
    return out;
}

// Opens a sealed message laid out as 12 bytes of nonce, the ciphertext, then 16 bytes of tag; 12 +
// 16 gives the 28. The input must hold at least those 28 bytes, or the unsigned subtraction wraps
// round.
Bytes gcm_decrypt(const Bytes& key, const Bytes& sealed) {
    const size_t n = sealed.size() - 28;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // One byte more than needed, so that the buffer has a valid address even for an empty
    // plaintext; the resize at the end drops it.
    Bytes plain(n + 1);
    int len = 0, final_len = 0;
    EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()), 1);
    EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data() + 12, static_cast<int>(n)), 1);
    Bytes tag(sealed.end() - 16, sealed.end());
    // The expected tag has to be set before the final call, which is the one that compares it.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
    EXPECT_EQ(EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &final_len), 1) << "tag rejected";
    plain.resize(static_cast<size_t>(len + final_len));
    return plain;
}

}  // namespace

// The labels go into the key derivations as their info input, so a single extra byte, such as a
// counted terminating zero, would give different keys.
TEST(CryptoProtocol, LabelsHaveTheAgreedLengths) {
    EXPECT_EQ(kSessionKeyLabel.size(), 18u);
    EXPECT_EQ(kTransportKeyLabel.size(), 23u);
    for (char c : std::string(kSessionKeyLabel) + std::string(kTransportKeyLabel))
        EXPECT_LT(c, 0x7f);
}

TEST(CryptoProtocol, SessionKeyIsHkdfOverBothRandomsSaltedWithTheUserId) {
    // The server's part is deliberately not 32 bytes long: it is joined on as it comes. The order
    // matters too, client first, since the reverse gives another key.
    const Bytes client = core::random_bytes(32), server = bytes_of("server random of any length");
    struct Case {
        const char* name;
        std::string user_id;
    };
    for (const Case& c : {Case{"user id", "user-42"}, Case{"empty user id: zero salt", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(derive_session_key(client, server, c.user_id),
                  hand_hkdf(bytes_of(c.user_id), concat(client, server), kSessionKeyLabel));
    }
    // An empty salt and 32 zero bytes give the same key, because HMAC fills a short key with zeros
    // up to its block of 64 bytes.
    EXPECT_EQ(derive_session_key(client, server, ""),
              hand_hkdf(Bytes(32, 0), concat(client, server), kSessionKeyLabel));
}

TEST(CryptoProtocol, TransportKeyIsHkdfOfTheSharedSecretSaltedWithSecretAndChallenge) {
    const Bytes shared = core::random_bytes(32);
    for (const Bytes& challenge : {bytes_of("one-time challenge"), Bytes{}}) {
        SCOPED_TRACE(challenge.size());
        // The shared secret is used twice, as the input key and as the front part of the salt.
        // With an empty challenge the salt is the secret alone.
        EXPECT_EQ(derive_transport_key(shared, challenge),
                  hand_hkdf(concat(shared, challenge), shared, kTransportKeyLabel));
    }
}

TEST(CryptoProtocol, BothSidesOfAnExchangeDeriveTheSameTransportKey) {
    auto client = X25519Secret::generate();
    auto relay_side = X25519Secret::generate();
    // The public keys are taken before the secrets are moved away, since the exchange wipes the
    // secret it is given.
    auto client_public = client.public_key(), relay_public = relay_side.public_key();
    auto mine = x25519_shared_secret(std::move(client), relay_public);
    auto theirs = x25519_shared_secret(std::move(relay_side), client_public);
    ASSERT_TRUE(mine && theirs);
    // The secret handed over is wiped: the caller's object holds zeros now.
    EXPECT_EQ(client.scalar(), Key32{});
    EXPECT_EQ(*mine, *theirs);
    EXPECT_EQ(derive_transport_key(*mine, bytes_of("c")), derive_transport_key(*theirs, bytes_of("c")));
}

TEST(CryptoProtocol, AesGcmLayoutIsNonceCiphertextTag) {
    const Bytes key = core::random_bytes(32);
    const Bytes plain = bytes_of("{\"a\":1,\"prompt\":\"短剧\"}");
    auto first = aes_gcm_encrypt_base64(key, plain);
    auto second = aes_gcm_encrypt_base64(key, plain);
    ASSERT_TRUE(first && second);
    auto sealed = base64_decode(*first).value();
    // The size counts bytes, not characters: the two Chinese characters in the prompt take three
    // bytes each.
    EXPECT_EQ(sealed.size(), 28 + plain.size());
    EXPECT_EQ(gcm_decrypt(key, sealed), plain);
    // A fresh nonce every call: the first 16 characters encode it.
    EXPECT_NE(first->substr(0, 16), second->substr(0, 16));

    auto empty = aes_gcm_encrypt_base64(key, {});
    ASSERT_TRUE(empty);
    // An empty plaintext still gives nonce and tag, 28 bytes: nine groups of three and one byte
    // over, hence ten groups of four characters, the last padded with "==".
    EXPECT_EQ(empty->size(), 40u);
    EXPECT_TRUE(empty->ends_with("=="));
    EXPECT_EQ(gcm_decrypt(key, base64_decode(*empty).value()), Bytes{});
}

TEST(CryptoProtocol, AesGcmRefusesKeysOfOtherLengths) {
    // Sixteen bytes would be a proper AES-128 key and is refused all the same, as only AES-256 is
    // used; 31 and 33 sit on either side of the accepted 32.
    for (size_t length : {0, 16, 31, 33}) {
        SCOPED_TRACE(length);
        auto sealed = aes_gcm_encrypt_base64(Bytes(length, 1), bytes_of("x"));
        ASSERT_FALSE(sealed);
        EXPECT_EQ(sealed.error(), "invalid aes key: Invalid Length");
    }
}

TEST(CryptoProtocol, Ed25519SignaturesAreDeterministicAndVerifyUnderThePublicKey) {
    auto key = Ed25519SigningKey::from_seed(core::random_bytes(32)).value();
    const Bytes challenge = core::random_bytes(48);
    auto signature = ed25519_sign(key, challenge);
    // Ed25519 draws no random value when signing, so the same key and message must give the same
    // bytes.
    EXPECT_EQ(ed25519_sign(key, challenge), signature);

    auto public_key = key.public_key();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest is left null because Ed25519 does its own hashing; OpenSSL then verifies the
    // message in one call, without separate updates.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), challenge.data(), challenge.size()), 1);

    for (size_t length : {0, 31, 33}) {
        auto bad = Ed25519SigningKey::from_seed(Bytes(length, 7));
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), "invalid key length");
    }
}

// With such a peer key the result is all zero whatever our secret is, since X25519 makes its
// scalar a multiple of 8 and that cancels points of small order. A key derived from it would be
// known to anyone, so an error is returned.
TEST(CryptoProtocol, X25519RefusesLowOrderPeerKeys) {
    struct Case {
        const char* name;
        Bytes peer;
    };
    Bytes one(32, 0);
    // The coordinate is stored lowest byte first, so u = 1 has its 1 in the first byte.
    one[0] = 1;
    const Case cases[] = {
        {"all zero", Bytes(32, 0)},
        {"u = 1", one},
        {"point of order 8",
         Bytes{0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3, 0xfa, 0xf1, 0x9f, 0xc4, 0x6a,
               0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32, 0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = x25519_shared_secret(X25519Secret::generate(), c.peer);
        ASSERT_FALSE(shared);
        EXPECT_EQ(shared.error(), "x25519: the shared secret is all zero (the peer public key is a low-order point)");
    }
    // A wrong length is reported by its own message, distinct from that for a low-order point.
    auto short_key = x25519_shared_secret(X25519Secret::generate(), Bytes(31, 9));
    ASSERT_FALSE(short_key);
    EXPECT_EQ(short_key.error(), "x25519: peer public key must be 32 bytes");
}
