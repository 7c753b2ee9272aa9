#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(PercentEncodeComponent, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"AZaz09-._~", "AZaz09-._~"},   {"a b/c", "a%20b%2Fc"}, {"1+1=2&x", "1%2B1%3D2%26x"},
        {"é", "%C3%A9"}, {"票据", "%E7%A5%A8%E6%8D%AE"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(text::percent_encode_component(text), encoded) << text;
}
