/*
 * Checks that random_bytes returns the asked length, zero included, and that two 16-byte draws
 * differ, where a chance match is 1 in 2^128.
 */
#include "core/random.h"

#include <gtest/gtest.h>

TEST(Random, BytesHaveTheAskedLengthAndDiffer) {
    EXPECT_TRUE(core::random_bytes(0).empty());
    EXPECT_EQ(core::random_bytes(33).size(), 33u);
    EXPECT_NE(core::random_bytes(16), core::random_bytes(16));
}
