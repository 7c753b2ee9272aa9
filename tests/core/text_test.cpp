#include "core/text.h"

#include <gtest/gtest.h>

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
