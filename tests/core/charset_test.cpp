/*
 * Checks decoding to UTF-8, where a leading byte order mark overrides the named charset.
 */
#include "core/charset.h"

#include <gtest/gtest.h>

TEST(Charset, ByteOrderMarkDecidesAndIsDropped) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* charset;
        std::string text;
    };
    // The UTF-16 rows contain a zero byte, so their length is given; otherwise the string would
    // end there. A malformed byte becomes U+FFFD.
    const Case cases[] = {
        {"no mark, named charset", "\xC4\xE3", "GBK", "你"},
        {"UTF-8 mark over GBK", "\xEF\xBB\xBF\xE4\xBD\xA0", "GBK", "你"},
        {"UTF-16LE mark", std::string("\xFF\xFE\x60\x4F{\0", 6), "utf-8", "你{"},
        {"UTF-16BE mark", std::string("\xFE\xFF\x4F\x60\0{", 6), "", "你{"},
        {"mark only once", "\xEF\xBB\xBF\xEF\xBB\xBFx", "utf-8", "\xEF\xBB\xBFx"},
        {"malformed UTF-8", "a\xFF", "utf-8", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::decode_to_utf8_bom_first(c.bytes, c.charset), c.text);
    }
}
