// Text on storyboard sheets: colours, blending, boxes, the font cell, measuring and fitting.
#include "commands/image/text_overlay.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using image_test::kWqy;

using namespace commands::image;

// Checks text overlays from the bottom up: parsing a colour, blending one pixel, filling a box,
// loading a font, then measuring, shortening and drawing text. The drawing tests start from a
// canvas filled with one colour, so every pixel that differs afterwards was painted by the call
// under test. Tests that need real glyphs get their face from wqy_face and skip when it comes back
// empty, while the others run without an installed font.
Image canvas_of(std::uint32_t width, std::uint32_t height, Rgba colour) {
    Image canvas{width, height, PixelLayout::Rgba8, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            set_pixel(canvas, x, y, colour);
    }
    return canvas;
}

std::optional<TextFace> wqy_face(std::uint32_t scale) {
    // Static, so the tests that draw or measure share one cell and the font is looked up once per
    // process; only the face is opened anew for each scale.
    static OverlayFontCell cell({kWqy});
    return TextFace::open(cell.get(), scale);
}

}  // namespace

TEST(TextOverlay, ParseHexColor) {
    const Rgba fallback{15, 17, 21, 255};
    const Rgba slate{248, 250, 252, 255};
    struct Case {
        const char* text;
        Rgba colour;
    };
    // Six digits give an opaque colour, and a fourth pair is the alpha: 80 is hex for 128.
    // Surrounding blanks and repeated "#" are dropped. The three-digit short form and colour names
    // are not understood and give the fallback. The last row has six characters but seven bytes
    // after the "#".
    const Case cases[] = {
        {"#f8fafc", slate},
        {"f8fafc", slate},
        {"#F8FAFC", slate},
        {"  #f8fafc\n", slate},
        {"##f8fafc", slate},
        {"#f8fafc80", {248, 250, 252, 128}},
        {"#fff", fallback},
        {"white", fallback},
        {"", fallback},
        {"#f8fafg", fallback},
        {"#f8faf\xc3\xa9", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex_color(c.text), c.colour);
    }
}

TEST(TextOverlay, BlendOverAndBlendedRectangles) {
    struct Case {
        const char* name;
        Rgba top, bottom, out;
    };
    // In the first row each layer has alpha 90/255, about 0.353. Together they cover 1 - 0.647 x
    // 0.647, about 0.581, which times 255 is 148.2 and is cut to 148.
    const Case cases[] = {
        {"placeholder over placeholder", {0, 0, 0, 90}, {0, 0, 0, 90}, {0, 0, 0, 148}},
        {"transparent top", {255, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"opaque top", {255, 0, 0, 255}, {1, 2, 3, 4}, {255, 0, 0, 255}},
        // Single precision: 1 - a + a comes out just below 1, and truncation takes the alpha to 254.
        {"half over opaque white", {0, 0, 0, 128}, {255, 255, 255, 255}, {127, 127, 127, 254}},
        {"over nothing", {200, 100, 50, 100}, {0, 0, 0, 0}, {200, 100, 50, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blend_over(c.top, c.bottom), c.out);
    }

    Image canvas = canvas_of(4, 3, {255, 255, 255, 255});
    set_pixel(canvas, 3, 2, {0, 0, 0, 0});
    // The rectangle reaches far beyond the 4x3 canvas and has to be clipped to the two columns and
    // two rows from (2, 1).
    fill_rect_blended(canvas, 2, 1, 100, 100, {0, 0, 0, 166});
    // Black at 166/255 leaves about 0.349 of the white, and 255 x 0.349 is 89. The clear pixel
    // checked next has nothing to mix in, so it takes the fill colour with its alpha unchanged.
    EXPECT_EQ(pixel_at(canvas, 2, 1), (Rgba{89, 89, 89, 255}));
    EXPECT_EQ(pixel_at(canvas, 3, 2), (Rgba{0, 0, 0, 166}));
    EXPECT_EQ(pixel_at(canvas, 1, 1), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel_at(canvas, 2, 0), (Rgba{255, 255, 255, 255}));
    fill_rect_blended(canvas, 0, 0, 0, 5, {0, 0, 0, 255});
    // In 32 bits 4294967295 + 5 wraps round to 4, so an end computed that way would land back near
    // the canvas. Pixel (0, 0) must stay white after this call and after the one with zero width.
    fill_rect_blended(canvas, 4294967295u, 4294967295u, 5, 5, {0, 0, 0, 255});
    EXPECT_EQ(pixel_at(canvas, 0, 0), (Rgba{255, 255, 255, 255}));
}

TEST(TextOverlay, MetricsFollowTheScale) {
    struct Case {
        std::uint32_t scale, padding, label, band;
    };
    // The first two rows fit 0.35, 1.15 and 1.35 times the scale, with halves rounded up: 30 gives
    // 10.5, 34.5 and 40.5, hence 11, 35 and 41. Scale 9 would come to about 3, 10 and 12, so its
    // 6, 18 and 18 show lower bounds at work.
    for (const auto& c : {Case{20, 7, 23, 27}, Case{30, 11, 35, 41}, Case{9, 6, 18, 18}}) {
        SCOPED_TRACE(c.scale);
        const OverlayMetrics m = overlay_metrics(c.scale);
        EXPECT_EQ(m.label_padding, c.padding);
        EXPECT_EQ(m.label_box_height, c.label);
        EXPECT_EQ(m.note_band_height, c.band);
    }
}

TEST(TextOverlay, TheFontCellLoadsOnceAndRemembersNoFont) {
    test_support::TempDir temp;
    test_support::write_file(temp / "junk.ttf", "not a font");
    test_support::LogCapture logs;
    // One path does not exist and the other is no font, so both ways of losing a candidate are
    // covered. The second get must not log again, which shows that the failed search is remembered
    // too.
    OverlayFontCell none({temp / "missing.ttf", temp / "junk.ttf"});
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(logs.count("No suitable system font found for storyboard text overlay"), 1);
    // The skip comes after the checks above, so the part without a font runs on every machine.
    if (!std::filesystem::exists(kWqy))
        GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    // The unusable file comes first, so the cell has to move on to the next candidate instead of
    // giving up.
    OverlayFontCell found({temp / "junk.ttf", kWqy});
    auto font = found.get();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(found.get(), font);
    EXPECT_EQ(logs.count("Loaded storyboard overlay font from " + kWqy.string()), 1);
}

TEST(TextOverlay, MeasuringAndFittingNotes) {
    auto face = wqy_face(20);
    if (!face)
        GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    EXPECT_EQ(face->measure(""), (TextSize{0, 0}));
    const TextSize word = face->measure("Shot");
    // Glyph sizes belong to the font, so these are loose bounds around the scale of 20 and not
    // exact numbers.
    EXPECT_GT(word.width, 20u);
    EXPECT_GT(word.height, 8u);
    EXPECT_LE(word.height, 20u);
    // A blank only moves the pen.
    EXPECT_GT(face->measure("a b").width, face->measure("ab").width);

    // Runs of blanks, tabs and line breaks become one blank and the ends are trimmed. The limit is
    // far too wide to cause any shortening.
    EXPECT_EQ(fit_note_text(*face, "  wide   shot\nof  the\tsea ", 10000), "wide shot of the sea");
    EXPECT_EQ(fit_note_text(*face, " \n ", 10000), "");
    const std::string note = "远景：海边的灯塔在夜色中亮起";
    // The limit is exactly the width of the expected result, so a text that just fits must be
    // kept, and the dots count towards the width.
    const std::uint32_t limit = face->measure("远景：海...").width;
    EXPECT_EQ(fit_note_text(*face, note, limit), "远景：海...");
    // Even with no room at all the dots are returned, so a caller cannot rely on the result being
    // within the limit.
    EXPECT_EQ(fit_note_text(*face, note, 0), "...");
    EXPECT_EQ(fit_note_text(*face, "ab", 0), "...");
}

TEST(TextOverlay, LabelsAndNotesAreDrawnAndClipped) {
    auto face = wqy_face(20);
    if (!face)
        GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    const Rgba grey{100, 100, 100, 255};
    const Rgba white{255, 255, 255, 255};
    Image canvas = canvas_of(60, 40, grey);
    draw_frame_index_label(canvas, *face, 0, 0, "S1", white);
    // The box starts 6 pixels in and is 23 high.
    EXPECT_EQ(pixel_at(canvas, 5, 5), grey);
    // Grey 100 under black at roughly 65 percent leaves 35. Rows 6 and 28 are the first and last
    // of the 23-row box.
    EXPECT_EQ(pixel_at(canvas, 6, 6), (Rgba{35, 35, 35, 255}));
    EXPECT_EQ(pixel_at(canvas, 6, 28), (Rgba{35, 35, 35, 255}));
    EXPECT_EQ(pixel_at(canvas, 6, 29), grey);
    int bright = 0;
    for (std::uint32_t y = 6; y < 29; ++y) {
        // Column 13 is the 6-pixel inset plus the padding of 7 for scale 20. The box is 35 and the
        // canvas 100, so red above 200 can only come from the white text.
        for (std::uint32_t x = 13; x < 40; ++x)
            bright += pixel_at(canvas, x, y).r > 200;
    }
    EXPECT_GT(bright, 10);

    // An overlay note: a band over the cell's foot; a bottom note: text in the band under the cell.
    Image overlay = canvas_of(100, 60, grey);
    draw_frame_note(overlay, *face, {0, 0, 100, 40, 20, false}, "note", white);
    EXPECT_EQ(pixel_at(overlay, 0, 12), grey);
    // At scale 20 the band is 27 high, so in a cell of 40 it starts at row 40 - 27 = 13. Row 45
    // lies below the cell and stays grey.
    EXPECT_EQ(pixel_at(overlay, 0, 13), (Rgba{40, 40, 40, 255}));
    EXPECT_EQ(pixel_at(overlay, 0, 45), grey);
    Image bottom = canvas_of(100, 60, grey);
    draw_frame_note(bottom, *face, {0, 0, 100, 40, 20, true}, "note", white);
    int below = 0, above = 0;
    for (std::uint32_t y = 0; y < 60; ++y) {
        // Counts changed pixels on either side of row 40, the cell's lower edge: with a bottom
        // note the picture itself must not be touched.
        for (std::uint32_t x = 0; x < 100; ++x)
            (y >= 40 ? below : above) += pixel_at(bottom, x, y) != grey;
    }
    EXPECT_GT(below, 10);
    EXPECT_EQ(above, 0);

    // Past the canvas's edges nothing fails.
    Image tiny = canvas_of(3, 3, grey);
    // The canvas is smaller than the label's inset and the note's band has no height. Nothing is
    // asserted; the test passes if both calls return.
    draw_frame_index_label(tiny, *face, 1, 1, "S99", white);
    draw_frame_note(tiny, *face, {0, 0, 3, 3, 0, false}, "a long note", white);
}
