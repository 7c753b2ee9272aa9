// Our wrappers against the published test vectors of each primitive.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/hex.h"
#include "relay/crypto.h"
#include "support/bytes.h"

using namespace relay;

namespace {

using test_support::bytes_of;

// Calling value() on a failed decode throws, so a mistyped vector stops the test there and can't
// be compared as if it were a shorter, valid input.
Bytes unhex(std::string_view text) {
    return hex_decode(text).value();
}
// Expects 64 hex digits. The copy runs for as many bytes as were decoded, so the text sets the
// length, and a shorter one would leave zeros at the end of the key.
Key32 key32(std::string_view text) {
    Key32 key{};
    auto bytes = unhex(text);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}
// The parentheses matter: braces would choose the initializer-list constructor and not build count
// copies of value.
Bytes repeat(std::uint8_t value, size_t count) {
    return Bytes(count, value);
}

}  // namespace

// The wrapper returns its tag as base64 text while the published tags are hex, so each expected
// tag is decoded and encoded again before the comparison.
TEST(CryptoVectors, HmacSha256Rfc4231) {
    struct Case {
        const char* name;
        Bytes key;
        Bytes message;
        const char* tag_hex;
    };
    // The two literals join into one string longer than the 64-byte SHA-256 block. The space that
    // ends the first half belongs to the message, and losing it would change the tag.
    const std::string large_data =
        "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
        "hashed before being used by the HMAC algorithm.";
    // HMAC pads a key shorter than 64 bytes with zeros, as with the 20 bytes of case 1, but first
    // hashes a longer one down to 32 bytes. The 131-byte keys take that second path. The numbering
    // skips 5 because its published tag is cut to 128 bits, while this loop compares full tags.
    const Case cases[] = {
        {"case 1", repeat(0x0b, 20), bytes_of("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3", repeat(0xaa, 20), repeat(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 4", unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeat(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case 6: key longer than a block", repeat(0xaa, 131),
         bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7: key and data longer than a block", repeat(0xaa, 131), bytes_of(large_data),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tag = hmac_sha256_base64(c.key, c.message);
        EXPECT_EQ(tag, base64_encode(unhex(c.tag_hex)));
        // A tag has 32 bytes, which is ten groups of 3 and 2 left over. Base64 gives 40 characters
        // for the groups and 4 for the rest, the last being one '='. This pins the padded form.
        EXPECT_EQ(tag.size(), 44u);
        EXPECT_EQ(tag.back(), '=');
    }
}

TEST(CryptoVectors, HkdfSha256Rfc5869) {
    // Both ends are included, so range(0x00, 0x0c) gives 13 bytes. The counter is an int because a
    // byte counter would wrap from 0xff to 0 and the loop up to 0xff would not end.
    auto range = [](int from, int to) {
        Bytes out;
        for (int i = from; i <= to; ++i)
            out.push_back(static_cast<std::uint8_t>(i));
        return out;
    };
    struct Case {
        const char* name;
        Bytes ikm, salt, info;
        const char* okm_hex;
    };
    // The output lengths are 42, 82 and 42 bytes. HKDF expands in 32-byte blocks, so 42 takes two
    // blocks with the second cut to 10 bytes, and 82 takes three with the last cut to 18.
    const Case cases[] = {
        {"case 1: basic", repeat(0x0b, 22), range(0x00, 0x0c), range(0xf0, 0xf9),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"case 2: long inputs", range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff),
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f"
         "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"case 3: empty salt and info", repeat(0x0b, 22), Bytes{}, Bytes{},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length to ask for comes from the expected text, so a new row needs no separate
        // length field.
        auto expected = unhex(c.okm_hex);
        // The wrapper takes the salt before the key material, while the rows list the key material
        // first. Both are byte strings, so swapping them would still compile and show only as a
        // wrong result.
        EXPECT_EQ(hex_encode(hkdf_sha256(c.salt, c.ikm, c.info, expected.size())), c.okm_hex);
    }
}

TEST(CryptoVectors, X25519Rfc7748) {
    struct Case {
        const char* name;
        const char* scalar;
        const char* u;
        const char* out;
    };
    // X25519 reads u as little-endian and ignores the top bit of its last byte. In the second row
    // that byte is 0x93, so it counts as 0x13. The Alice and Bob rows pair each scalar with the
    // other side's public key, which is why both expect the same output.
    const Case cases[] = {
        {"section 5.2 first", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"section 5.2 second (high bit of u ignored)",
         "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
        {"section 6.1 Alice", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        {"section 6.1 Bob", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = x25519_shared_secret(X25519Secret::from_bytes(key32(c.scalar)), unhex(c.u));
        // This must be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(shared) << shared.error();
        EXPECT_EQ(hex_encode(*shared), c.out);
    }
    // Rows 2 and 3 are picked by index, so a new row belongs at the end of the table. Alice's
    // public key must equal the u of Bob's row, and the other way round.
    EXPECT_EQ(hex_encode(X25519Secret::from_bytes(key32(cases[2].scalar)).public_key()),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex_encode(X25519Secret::from_bytes(key32(cases[3].scalar)).public_key()),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
}

// Feeds each output back in as the next scalar, with the previous scalar as the next u. A mistake
// that single vectors miss has a thousand chained rounds in which to show.
TEST(CryptoVectors, X25519Rfc7748Iterated) {
    Key32 k{};
    // The number 9 in little-endian form, which is the base point of the curve. The same bytes
    // serve as the first scalar and the first u.
    k[0] = 9;
    Key32 u = k;
    for (int i = 1; i <= 1000; ++i) {
        auto next = x25519_shared_secret(X25519Secret::from_bytes(k), u);
        ASSERT_TRUE(next) << next.error();
        // The old scalar has to move to u before k is overwritten; in the other order both would
        // hold the new output.
        u = k;
        k = *next;
        if (i == 1) {
            EXPECT_EQ(hex_encode(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(hex_encode(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// Ed25519 signatures are deterministic: the same seed and message give the same 64 bytes, so they
// can be compared exactly with the published text.
TEST(CryptoVectors, Ed25519Rfc8032) {
    struct Case {
        const char* name;
        const char* seed;
        const char* public_key;
        const char* message;
        const char* signature;
    };
    const Case cases[] = {
        {"test 1: empty message", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e"
         "24655141438e7a100b"},
        {"test 2: one byte", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "a"
         "eeb00d291612bb0c00"},
        {"test 3: two bytes", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "2"
         "8dc027beceea1ec40a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = Ed25519SigningKey::from_seed(unhex(c.seed));
        // The key comes back in a wrapper that can be empty, so this check has to precede the uses
        // of key below.
        ASSERT_TRUE(key);
        EXPECT_EQ(hex_encode(key->public_key()), c.public_key);
        EXPECT_EQ(hex_encode(ed25519_sign(*key, unhex(c.message))), c.signature);
    }
}
