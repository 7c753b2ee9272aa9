/*
 * Checks the small text helpers by tables: cutting by character, the two URL encodings, white
 * space and ASCII lower case. The encodings differ on purpose and must not be swapped.
 */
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
    // Counting bytes would cut inside a character: two characters of "网关错误" are six bytes, and two
    // of "a😀b" are five. A count beyond the end returns the whole text.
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
    // A space becomes %20 here, and ~ stays. Characters outside ASCII are written byte by byte
    // from their UTF-8 form, so é gives two escapes.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"AZaz09-._~", "AZaz09-._~"},   {"a b/c", "a%20b%2Fc"}, {"1+1=2&x", "1%2B1%3D2%26x"},
        {"é", "%C3%A9"}, {"票据", "%E7%A5%A8%E6%8D%AE"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(text::percent_encode_component(text), encoded) << text;
}

TEST(FormUrlencode, Table) {
    using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
    // In form encoding a space becomes +, so a real + has to become %2B. Here * stays and ~ is
    // escaped, and an empty value keeps its equals sign.
    const std::pair<Pairs, std::string> cases[] = {
        {{}, ""},
        {{{"category", "智能体模板"}, {"brand", "tarnis"}},
         "category=%E6%99%BA%E8%83%BD%E4%BD%93%E6%A8%A1%E6%9D%BF&brand=tarnis"},
        {{{"a b", "x y+z"}, {"k", ""}}, "a+b=x+y%2Bz&k="},
        {{{"f", "AZaz09*-._~!/?%&="}}, "f=AZaz09*-._%7E%21%2F%3F%25%26%3D"},
    };
    for (const auto& [pairs, encoded] : cases)
        EXPECT_EQ(text::form_urlencode(pairs), encoded) << encoded;
}

TEST(Text, CollapseWhiteSpaceAndAsciiLower) {
    struct Case {
        std::string_view text;
        std::string_view collapsed;
    };
    // The ideographic space U+3000 and the no-break space U+00A0 count as white space too. Runs at
    // either end vanish instead of leaving one space.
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
    // The É stays as it is, since only A to Z are mapped.
    EXPECT_EQ(text::ascii_lower("Shot.PNG É"), "shot.png É");
}
