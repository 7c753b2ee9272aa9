/*
 * Checks the digest made in one call against published vectors, and the one built up from pieces
 * against the known digest of a million letters a.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>

#include "core/hex.h"

TEST(Sha256, PublishedVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [message, digest] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(sha256_hex(message), digest);
    }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string million(1'000'000, 'a');
    Sha256 hasher;
    // A million bytes make 15 pieces of 65536 and a last one of 16960; substr shortens that last
    // piece by itself.
    for (size_t at = 0; at < million.size(); at += 65536)
        hasher.update(std::string_view(million).substr(at, 65536));
    EXPECT_EQ(hex_encode(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
