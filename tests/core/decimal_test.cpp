// Unsigned decimals as headers, stored files and peers write them.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

using core::parse_unsigned_decimal;

// The largest value of each type is read, and one more is refused rather than wrapped. A second
// plus, a minus even before zero, blanks on either side and a hex prefix are refused too.
TEST(UnsignedDecimal, AnOptionalPlusAndDigitsThatFitTheType) {
    EXPECT_EQ(parse_unsigned_decimal<std::uint64_t>("+12"), 12u);
    EXPECT_EQ(parse_unsigned_decimal<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_unsigned_decimal<std::uint32_t>("4294967295"), UINT32_MAX);
    EXPECT_FALSE(parse_unsigned_decimal<std::uint32_t>("4294967296"));
    for (const char* bad : {"", "+", "++1", "18446744073709551616", "1 2", " 1", "0x1", "-0", "1\t"})
        EXPECT_FALSE(parse_unsigned_decimal<std::uint64_t>(bad)) << bad;
}
