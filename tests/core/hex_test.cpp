/*
 * Checks the hex codec both ways: fixed bytes against their text, a table of texts against bytes
 * or an exact error, and all 256 byte values through encode and then decode. Encoding writes lower
 * case, while decoding takes either case, so text in upper case does not come back unchanged.
 */
#include "core/hex.h"

#include <gtest/gtest.h>

#include <numeric>

TEST(Hex, EncodesLowerCaseTwoDigitsPerByte) {
    EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{0, 171, 255}), "00abff");
    EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{}), "");
}

TEST(Hex, DecodeTable) {
    struct Case {
        const char* name;
        std::string text;
        Result<std::vector<std::uint8_t>> expected;
    };
    // Converts to the Result type of each row that names it, so the whole message is compared. An
    // odd length has a message of its own; "\xc3\xa9" is two bytes, passes the length check and
    // fails as digits.
    const auto invalid = std::unexpected(std::string("invalid hex: invalid digit found in string"));
    const Case cases[] = {
        {"empty", "", std::vector<std::uint8_t>{}},
        {"upper case", "0A", std::vector<std::uint8_t>{10}},
        {"lower case", "0a", std::vector<std::uint8_t>{10}},
        {"several", "00abFF", std::vector<std::uint8_t>{0, 171, 255}},
        {"odd length", "abc", std::unexpected(std::string("odd hex length"))},
        {"not digits", "zz", invalid},
        {"bad digit after good pairs drops them", "00ab0g", invalid},
        {"sign is not a digit", "+a", invalid},
        {"blank is not a digit", " a", invalid},
        {"non-ASCII character", "\xc3\xa9", invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex_decode(c.text), c.expected);
    }
}

TEST(Hex, EveryByteRoundTrips) {
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(hex_decode(hex_encode(all)), all);
}
