// Window titles set after creation, and window icons, on the headless back end.
#include <gtest/gtest.h>

#include "framework/headless/backend.h"
#include "framework/window_config.h"

namespace {

// The title starts as "first" so that a later change can be told from the title given at creation.
fw::WindowConfig window(std::string label) {
    fw::WindowConfig config;
    config.label = std::move(label);
    config.title = "first";
    return config;
}

TEST(WindowTitle, SetTitleReplacesTheTitleOrFails) {
    fw::headless::HeadlessBackend backend;
    ASSERT_TRUE(backend.create_window(window("w")));
    ASSERT_TRUE(backend.set_window_title("w", "second"));
    EXPECT_EQ(backend.window_record("w")->config.title, "second");
    EXPECT_EQ(backend.set_window_title("missing", "x").error(), "window not found");
    // The refused "third" must leave the record at "second": a title is recorded only when setting
    // it succeeds.
    backend.fail_set_title("w", "title refused");
    EXPECT_EQ(backend.set_window_title("w", "third").error(), "title refused");
    EXPECT_EQ(backend.window_record("w")->config.title, "second");
}

// Four bytes make a pixel: 128 x 128 x 4 = 65536 is accepted and 65535 is not, and 16 x 16 x 3 =
// 768 falls short of 1024. For the empty size 0 bytes would match 0 x 0 x 4, so a size of zero has
// to be refused on its own.
TEST(WindowIcon, OnlyPixelsThatFillTheSizeAreAccepted) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"128 x 128 RGBA", 128, 128, 65536, true},
        {"one byte short", 128, 128, 65535, false},
        {"empty size", 0, 0, 0, false},
        {"RGB only", 16, 16, 16 * 16 * 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw::WindowIcon icon{c.width, c.height, std::vector<std::uint8_t>(c.bytes, 0x80)};
        EXPECT_EQ(fw::check_window_icon(icon).has_value(), c.accepted);
        // A new back end for each case, so the label "w" starts unused. A bad icon refuses the
        // whole window rather than being left out.
        fw::headless::HeadlessBackend backend;
        auto config = window("w");
        config.icon = icon;
        EXPECT_EQ(backend.create_window(config).has_value(), c.accepted) << "both back ends check the icon";
    }
}

}  // namespace
