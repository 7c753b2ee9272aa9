/*
 * Pins down, table by table, how version text is read into numbers, how two versions are ordered
 * and how a leading v is stripped. Reading is lenient: a piece that does not parse is dropped, not
 * refused. Comparison follows from that.
 */
#include "commands/update/versions.h"

#include <gtest/gtest.h>

using namespace commands::update;

TEST(UpdateVersions, NumbersRead) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> numbers;
    };
    // A dropped piece shifts the later ones forward: "v1.5" gives {5}. 4294967295 is the largest
    // 32-bit value, so 4294967296 disappears.
    const Case cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"1.2.3-beta.1", {1, 2, 3}},
        {"1..2", {1, 2}},
        {"1.x.3", {1, 3}},
        {"+2.0", {2, 0}},
        {"", {}},
        {"V2.0.0", {0, 0}},
        {"v1.5", {5}},
        {"007.4294967295.4294967296", {7, 4294967295u}},
        {"1.+.++2. 3", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_version_numbers(c.text), c.numbers);
    }
}

TEST(UpdateVersions, Comparison) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Missing numbers count as zero, so "1.2" and "1.2.0" are equal and neither is less.
    const Case cases[] = {
        {"1.2", "1.2.0", false},   {"1.2.0", "1.2", false},          {"1.9", "1.10", true},
        {"1.10", "1.9", false},    {"1.2.3-beta.1", "1.2.3", false}, {"1.2.3", "1.2.3-beta.1", false},
        {"V2.0.0", "1.5.0", true}, {"v2.0.0", "1.5.0", true},        {"", "0.0", false},
        {"1.0.0", "1.0.1", true},  {"+2.0", "2.0", false},           {"1.0.0", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(version_less_than(c.a, c.b), c.less);
    }
}

TEST(UpdateVersions, PrefixStripped) {
    // Outer whitespace goes first, then every leading v; the space in "v 2.0" therefore stays.
    const std::pair<const char*, const char*> cases[] = {
        {" V1.4.2 ", "1.4.2"}, {"vV2.0", "2.0"}, {"vvv", ""}, {"v 2.0", " 2.0"}, {"\t2.0\n", "2.0"}, {"", ""},
    };
    for (const auto& [text, stripped] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(strip_version_prefix(text), stripped);
    }
}
