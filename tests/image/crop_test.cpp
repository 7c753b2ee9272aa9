// Storyboard crops: the rectangle rules and the stored cut.
#include "commands/image/crop.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "commands/image/codec/decode.h"
#include "image_fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;

// Writes a rectangle as "(x,y,width,height)". Both table tests compare crop_rectangle through this
// text, so a mismatch prints all four numbers at once instead of only the first that differs.
std::string rect_text(const Rect& r) {
    return fmt::format("({},{},{},{})", r.x, r.y, r.width, r.height);
}

}  // namespace

TEST(CropRectangle, RatioCuts) {
    struct Case {
        std::uint32_t width, height;
        // No ratio and an unusable one differ: without a value the cut is the centred square,
        // while "free" in any case, an empty text, or one that does not give two finite numbers
        // above zero keeps the whole picture.
        std::optional<std::string> ratio;
        const char* rect;
    };
    // Sizes and offsets are rounded down separately. For 16:9 on 1000 by 1000 the height is 562.5,
    // stored as 562, and the offset is (1000 - 562.5) / 2 = 218.75, stored as 218; working from
    // the rounded height would give 219.
    const Case cases[] = {
        {1920, 1080, std::nullopt, "(420,0,1080,1080)"},
        {1080, 1920, std::nullopt, "(0,420,1080,1080)"},
        {1000, 1000, "16:9", "(0,218,1000,562)"},
        {1920, 1080, "9:16", "(656,0,607,1080)"},
        {200, 100, "  4 : 3  ", "(33,0,133,100)"},
        {200, 100, "FrEe", "(0,0,200,100)"},
        {200, 100, "", "(0,0,200,100)"},
        {200, 100, "4:", "(0,0,200,100)"},
        {200, 100, "0:1", "(0,0,200,100)"},
        {200, 100, "43", "(0,0,200,100)"},
        {200, 100, "nan:1", "(0,0,200,100)"},
        {200, 100, "inf:1", "(0,0,200,100)"},
        {200, 100, "1:infinity", "(0,0,200,100)"},
        {1001, 1000, std::nullopt, "(0,0,1000,1000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio.value_or("(none)"));
        CropImageSourcePayload payload{.source = "x", .aspect_ratio = c.ratio};
        EXPECT_EQ(rect_text(crop_rectangle(payload, c.width, c.height)), c.rect);
    }
    // A plus sign and an exponent are accepted: 3 / 1.5 = 2.
    EXPECT_EQ(parse_aspect_ratio("+3:1.5e0"), 2.0);
    EXPECT_EQ(parse_aspect_ratio("-3:1"), std::nullopt);
}

TEST(CropRectangle, ExplicitRectangles) {
    struct Case {
        const char* name;
        // The rectangle counts only if all four values are present and finite and both sides are
        // above zero. Otherwise the ratio rule decides, which for these payloads means the centred
        // square (50,0,100,100).
        std::optional<double> x, y, width, height;
        const char* rect;
    };
    const double inf = INFINITY;
    // Fractions are cut off and the result is held inside the 200 by 100 picture with at least one
    // pixel left: x = 500 becomes 199, which leaves a width of 1, and 1000 wide from x = 50
    // becomes 150.
    const Case cases[] = {
        {"snapped and held", 10.7, -5, 100.9, 50.2, "(10,0,100,50)"},
        {"x past the edge", 500, 0, 10, 10, "(199,0,1,10)"},
        {"width past the edge", 50, 0, 1000, 10, "(50,0,150,10)"},
        {"half pixels", 0, 0, 0.5, 0.5, "(0,0,1,1)"},
        {"zero width: ratio cut", 0, 0, 0, 10, "(50,0,100,100)"},
        {"negative height: ratio cut", 0, 0, 10, -1, "(50,0,100,100)"},
        {"one missing: ratio cut", 0, std::nullopt, 10, 10, "(50,0,100,100)"},
        {"not finite: ratio cut", inf, 0, 10, 10, "(50,0,100,100)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CropImageSourcePayload payload{
            .source = "x", .crop_x = c.x, .crop_y = c.y, .crop_width = c.width, .crop_height = c.height};
        EXPECT_EQ(rect_text(crop_rectangle(payload, 200, 100)), c.rect);
    }
    // An explicit rectangle wins over any ratio.
    CropImageSourcePayload payload{
        .source = "x", .aspect_ratio = "16:9", .crop_x = 1, .crop_y = 2, .crop_width = 3, .crop_height = 4};
    EXPECT_EQ(rect_text(crop_rectangle(payload, 200, 100)), "(1,2,3,4)");
}

TEST(CropImageSource, StoresAnExactCopyOnceByContent) {
    test_support::TempDir temp;
    StoreFolders folders{temp / "appdata", temp / "bin"};
    const std::string root = (temp / "projects").string();
    // A picture with 16 bits per channel, so that a detour through 8 bits would show in the layout
    // and pixel checks below.
    const auto png = image_test::fixture("rgba16.png");
    test_support::write_file(temp / "in.png", std::string(png.begin(), png.end()));
    const Image source = decode_image(png).value();
    CropImageSourcePayload payload{
        .source = " " + (temp / "in.png").string(), .crop_x = 1, .crop_y = 1, .crop_width = 2, .crop_height = 3};
    auto path = crop_image_source(folders, payload, root, std::nullopt).value();
    // Without a project id the images folder lies directly under the root.
    EXPECT_TRUE(path.starts_with(root + "/images/"));
    const std::string stored = test_support::read_file(path);
    const Image cut = decode_image(image_test::Bytes(stored.begin(), stored.end())).value();
    EXPECT_EQ(cut.layout, PixelLayout::Rgba16);
    EXPECT_EQ(cut.pixels, copy_region(source, {1, 1, 2, 3}).pixels);
    // The same cut gives the same content and so the same path.
    EXPECT_EQ(crop_image_source(folders, payload, root, std::nullopt).value(), path);

    EXPECT_EQ(crop_image_source(folders, {.source = "\n "}, root, std::nullopt).error(), "Image source is empty");
    // The crop itself has no trouble with float pixels; storing it as PNG does, and the encoder's
    // message is passed on behind the command's own prefix.
    const auto exr = image_test::exr_of(3, 3, false);
    test_support::write_file(temp / "f.exr", std::string(exr.begin(), exr.end()));
    EXPECT_EQ(crop_image_source(folders, {.source = (temp / "f.exr").string()}, root, std::nullopt).error(),
              "Failed to encode cropped image: The encoder for Png does not support the pixel layout Rgb32F");
}
