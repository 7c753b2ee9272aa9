// Full Unicode case mappings (the cases a per-character table gets wrong) and cuts by character.
#include <gtest/gtest.h>

#include <string>

#include "core/text_unicode.h"

namespace {

TEST(TextCase, FullMappings) {
    struct Case {
        const char* name;
        std::string input;
        std::string lower;
        std::string upper;
    };
    const Case cases[] = {
        {"ascii", "Pro 2k", "pro 2k", "PRO 2K"},
        {"empty", "", "", ""},
        {"sharp s grows", "straße", "straße", "STRASSE"},
        {"final sigma", "\u039F\u0394\u039F\u03A3 \u03A3\u039F", "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03BF",
         "\u039F\u0394\u039F\u03A3 \u03A3\u039F"},
        {"dotted capital I", "\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL"},
        {"dotless i stays in root", "I\u0131", "i\u0131", "II"},
        {"ligature", "\uFB01le", "\uFB01le", "FILE"},
        {"cjk unchanged", "即梦 Ａｂ", "即梦 ａｂ", "即梦 ＡＢ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::to_lower(c.input), c.lower);
        EXPECT_EQ(text::to_upper(c.input), c.upper);
    }
}

}  // namespace
