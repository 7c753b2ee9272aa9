// Reading UUIDs in their usual text forms.
#include <gtest/gtest.h>

#include <string>

#include "core/uuid.h"

namespace {

TEST(Uuid, ParseForms) {
    // Each accepted form must come out as this one text, in lower case and with hyphens, whatever
    // the input looked like.
    const std::string canonical = "0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5";
    struct Case {
        const char* name;
        std::string input;
        bool accepted;
    };
    // Accepted texts have 32 characters as bare digits, 36 with hyphens, 38 in braces and 45 after
    // urn:uuid:. Braces and the urn prefix go with the hyphenated form alone. The digits may be in
    // either case, but the prefix must be in lower case. The rows of 31, 33, 35 and 37 characters
    // sit just beside the accepted lengths.
    const Case cases[] = {
        {"hyphenated", "0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5", true},
        {"upper case", "0B9F2C4E-1A2B-4C3D-8E4F-A0B1C2D3E4F5", true},
        {"simple", "0b9f2c4e1a2b4c3d8e4fa0b1c2d3e4f5", true},
        {"braced", "{0B9F2C4E-1a2b-4c3d-8e4f-a0b1c2d3e4f5}", true},
        {"urn", "urn:uuid:0b9f2c4e-1a2b-4c3d-8e4f-A0B1C2D3E4F5", true},
        {"urn prefix in upper case", "URN:uuid:0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5", false},
        {"urn of the simple form", "urn:uuid:0b9f2c4e1a2b4c3d8e4fa0b1c2d3e4f5", false},
        {"braced simple form", "{0b9f2c4e1a2b4c3d8e4fa0b1c2d3e4f5}", false},
        {"one brace", "{0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5", false},
        {"31 digits", "0b9f2c4e1a2b4c3d8e4fa0b1c2d3e4f", false},
        {"33 digits", "0b9f2c4e1a2b4c3d8e4fa0b1c2d3e4f55", false},
        {"35 characters", "0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f", false},
        {"37 characters", "0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f55", false},
        {"hyphen misplaced", "0b9f2c4e1-a2b-4c3d-8e4f-a0b1c2d3e4f5", false},
        {"non-hex digit", "0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4g5", false},
        {"spaces around", " 0b9f2c4e-1a2b-4c3d-8e4f-a0b1c2d3e4f5", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_uuid(c.input);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        // Guards the dereference: a text wrongly refused is already reported above and has no
        // value to compare.
        if (parsed && c.accepted) {
            EXPECT_EQ(*parsed, canonical);
        }
    }
}

}  // namespace
