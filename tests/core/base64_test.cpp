/*
 * Checks Base64 in its standard and URL-safe forms, in both directions. Fixed vectors pin the
 * alphabets and the padding, and error tables pin the exact messages, which callers see with the
 * symbol's decimal code and its offset from zero. Random bytes then check round trips and that
 * decoding in pieces gives the same result as decoding at once.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <span>

#include "support/bytes.h"

using test_support::bytes_of;

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64_encode(std::string_view(plain)), encoded);
        EXPECT_EQ(base64_decode(encoded), bytes_of(plain));
    }
    // These 24 bits split into 62, 63, 62, 63, the two values on which the alphabets differ: + and
    // / here, - and _ in the URL-safe form.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
}

TEST(Base64, StrictDecodeTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // A lone symbol in the last group holds six bits, too few for a byte, so it is a length error
    // even when padded. In "Zh==" the h stands for 33, binary 100001; only its top two bits belong
    // to the byte and the other four must be zero, as in g (32). In "Zm9=" the 9 stands for 61,
    // 111101, whose last two bits must be zero.
    const Case cases[] = {
        {"missing padding", "Zg", "Invalid padding"},
        {"short padding", "Zg=", "Invalid padding"},
        {"extra padding", "Zg===", "Invalid padding"},
        {"padding on a full group", "Zm9v=", "Invalid padding"},
        {"one symbol cannot carry a byte", "Z===", "Invalid input length."},
        {"one symbol without padding", "Zm9vY", "Invalid input length."},
        {"unused bits set after one byte", "Zh==", "Invalid last symbol 104, offset 1."},
        {"unused bits set after two bytes", "Zm9=", "Invalid last symbol 57, offset 2."},
        {"line feed", "Zm9v\n", "Invalid symbol 10, offset 4."},
        {"data after padding", "Zg==Zg==", "Invalid symbol 90, offset 4."},
        {"URL-safe symbol", "-_8=", "Invalid symbol 45, offset 0."},
        {"blank", "Zm 9v", "Invalid symbol 32, offset 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = base64_decode(c.text);
        // Stops the test here if a value came back, since error() may be read only when there is
        // none.
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), c.error);
        // The check that comes before a decoding in pieces refuses it alike.
        auto checked = base64_check(c.text);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.error);
    }
}

TEST(Base64, PiecesAddUpToTheWholeDecoding) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The lengths cover an empty input and every remainder by three, both for tiny inputs and for
    // ones that need several pieces.
    for (size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 1000u, 3000u, 3001u, 3002u}) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        const std::string text = base64_encode(bytes);
        ASSERT_TRUE(base64_check(text));
        // Covers a size below one group, sizes that are no multiple of three, and one larger than
        // any input here.
        for (size_t piece_bytes : {1u, 3u, 4u, 1000u, 1024u, 1u << 20}) {
            SCOPED_TRACE(testing::Message() << length << " bytes in pieces of " << piece_bytes);
            std::vector<std::uint8_t> joined;
            std::vector<size_t> sizes;
            auto done = base64_decode_pieces(text, piece_bytes, [&](std::span<const std::uint8_t> piece) -> Status {
                joined.insert(joined.end(), piece.begin(), piece.end());
                sizes.push_back(piece.size());
                return {};
            });
            ASSERT_TRUE(done);
            EXPECT_EQ(joined, bytes);
            // Whole groups of three, at most as many as asked (one group at least), but for the last piece.
            const size_t most = std::max<size_t>(piece_bytes / 3, 1) * 3;
            // Asking for 1000 gives 333 groups, so 3000 bytes arrive as 999, 999, 999 and 3;
            // asking for 1 still gives 3. The test is written as i + 1 < size() because size() - 1
            // would wrap around when no piece was made.
            for (size_t i = 0; i + 1 < sizes.size(); ++i)
                EXPECT_EQ(sizes[i], most);
            if (!sizes.empty()) {
                EXPECT_LE(sizes.back(), most);
            }
        }
    }
    // The sink's failure ends the reading: no later piece is made.
    int pieces = 0;
    // Thirty bytes make ten pieces of three. The sink fails on the second, so a count of 2 shows
    // that the other eight were never handed over, and its error text comes back unchanged.
    auto stopped = base64_decode_pieces(base64_encode(std::string(30, 'x')), 3, [&](auto) -> Status {
        return ++pieces == 2 ? Status(std::unexpected(std::string("disk full"))) : Status();
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "disk full");
    EXPECT_EQ(pieces, 2);
}

TEST(Base64, UrlTolerantDecodeReadsDashAndUnderscoreButKeepsPaddingRules) {
    // Both alphabets decode to the same bytes here. The padding is still required, and a point in
    // its place is reported as a bad symbol.
    EXPECT_EQ(base64_decode_url_tolerant("-_8="), (std::vector<std::uint8_t>{0xfb, 0xff}));
    EXPECT_EQ(base64_decode_url_tolerant("+/8="), (std::vector<std::uint8_t>{0xfb, 0xff}));
    EXPECT_EQ(base64_decode_url_tolerant("-_8").error(), "Invalid padding");
    EXPECT_EQ(base64_decode_url_tolerant("-_8.").error(), "Invalid symbol 46, offset 3.");
}

TEST(Base64Url, EncodesUnpaddedWithTheUrlAlphabet) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(base64url_encode(std::string_view(plain)), encoded);
        EXPECT_EQ(base64url_decode(encoded), bytes_of(plain));
    }
    EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}), "-_-_");
    EXPECT_EQ(base64url_decode("-_-_"), (std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}));
}

TEST(Base64Url, StrictDecodeTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Here '=' is itself a bad symbol: "Zg" decodes, but "Zg==" fails at offset 2. Unused bits
    // must be zero just as in the padded form.
    const Case cases[] = {
        {"padding", "Zg==", "Invalid symbol 61, offset 2."},
        {"standard symbol", "+/8", "Invalid symbol 43, offset 0."},
        {"trailing line feed", "Zm9v\n", "Invalid symbol 10, offset 4."},
        {"one symbol cannot carry a byte", "Zm9vY", "Invalid input length."},
        {"unused bits set after one byte", "Zh", "Invalid last symbol 104, offset 1."},
        {"unused bits set after two bytes", "Zm9", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = base64url_decode(c.text);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(Base64, RandomBytesOfEveryShortLengthRoundTrip) {
    std::mt19937 rng(7);
    for (size_t length = 0; length <= 64; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        auto text = base64_encode(bytes);
        // Integer division rounds up to whole groups before multiplying by four: 4 bytes give 6 /
        // 3 * 4 = 8 symbols.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(base64_decode(text), bytes) << "length " << length;
        EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << "length " << length;
    }
}
