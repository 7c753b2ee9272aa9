#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(Text, FirstCharactersCountsScalarValuesNotBytes) {
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"}, {"网关错误", 2, "网关"}, {"a😀b", 2, "a😀"}, {"short", 10, "short"}, {"exact", 5, "exact"},
        {"", 3, ""},          {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::first_characters(c.text, c.count), c.expected);
    }
}

TEST(PercentEncodeComponent, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"AZaz09-._~", "AZaz09-._~"},   {"a b/c", "a%20b%2Fc"}, {"1+1=2&x", "1%2B1%3D2%26x"},
        {"é", "%C3%A9"}, {"票据", "%E7%A5%A8%E6%8D%AE"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(text::percent_encode_component(text), encoded) << text;
}

TEST(Text, CollapseWhiteSpaceAndAsciiLower) {
    struct Case {
        std::string_view text;
        std::string_view collapsed;
    };
    const Case cases[] = {
        {"  wide   shot\nof\tthe sea ", "wide shot of the sea"},
        {"一\u3000二\u00a0三", "一 二 三"},
        {" \n\t ", ""},
        {"single", "single"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::collapse_white_space(c.text), c.collapsed);
    }
    EXPECT_EQ(text::ascii_lower("Shot.PNG É"), "shot.png É");
}
