// Storyboard sheets: geometry, the pixels of placeholders, frames, separators and text, and the
// failures.
#include "commands/image/merge.h"

#include <gtest/gtest.h>

#include "commands/image/codec/decode.h"
#include "core/base64.h"
#include "image_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using image_test::kWqy;

using namespace commands::image;

std::string data_url(const Image& image) {
    return "data:image/png;base64," + base64_encode(image_test::png_of(image));
}

Image solid(std::uint32_t width, std::uint32_t height, Rgba colour) {
    Image image{width, height, PixelLayout::Rgba8, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            set_pixel(image, x, y, colour);
    }
    return image;
}

MergeStoryboardImagesPayload payload_of(std::vector<std::string> sources, std::uint32_t rows, std::uint32_t cols) {
    MergeStoryboardImagesPayload p;
    p.frame_sources = std::move(sources);
    p.rows = rows;
    p.cols = cols;
    p.font_size = 24;
    p.background_color = "#ffffff";
    p.max_dimension = 1024;
    return p;
}

class MergeTest : public ::testing::Test {
  protected:
    test_support::TempDir temp;
    StoreFolders folders{temp / "appdata", temp / "bin"};
    std::string root = (temp / "projects").string();
    OverlayFontCell no_font{{}};
    OverlayFontCell wqy{{kWqy}};

    Result<MergedStoryboard> merge(const MergeStoryboardImagesPayload& payload, OverlayFontCell& fonts) {
        return merge_storyboard_images(folders, payload, root, "p", {.fonts = &fonts});
    }

    static Image sheet(const MergedStoryboard& merged) {
        const std::string bytes = test_support::read_file(merged.image_path);
        return decode_image(image_test::Bytes(bytes.begin(), bytes.end())).value();
    }
};

}  // namespace

TEST_F(MergeTest, GeometryOfTheExampleSheet) {
    const std::string frame = data_url(image_test::gradient(1000, 500));
    auto payload = payload_of({frame, frame}, 1, 2);
    payload.cell_gap = 10;
    payload.outer_padding = 20;
    test_support::LogCapture logs;
    const auto merged = merge(payload, no_font).value();
    EXPECT_EQ(to_json_text(merged),
              R"({"imagePath":")" + merged.image_path +
                  R"(","canvasWidth":1025,"canvasHeight":270,"cellWidth":500,"cellHeight":250,"gap":5,"padding":10,)"
                  R"("noteHeight":0,"fontSize":12,"textOverlayApplied":true})");
    EXPECT_TRUE(merged.image_path.starts_with(root + "/p/images/"));
    const Image image = sheet(merged);
    EXPECT_EQ(image.width, 1025u);
    EXPECT_EQ(image.height, 270u);
    bool logged = false;
    for (const auto& m : logs.messages(logging::Level::Info))
        logged |= m.starts_with("merge_storyboard_images done: 2 cells, load=") &&
                  m.ends_with("ms, text_overlay_applied=true");
    EXPECT_TRUE(logged);

    const auto tiny = sheet_geometry(payload_of({}, 0, 0), 1, 1);
    EXPECT_EQ(tiny.cell_width, 8u);
    EXPECT_EQ(tiny.cell_height, 8u);
    EXPECT_EQ(tiny.canvas_width, 8u);
    EXPECT_EQ(tiny.font_size, 24u);
}

TEST_F(MergeTest, PlaceholdersFramesAndSeparators) {
    const Rgba red{255, 0, 0, 255};
    const Rgba placeholder{0, 0, 0, 90};
    const Rgba separator{255, 255, 255, 56};
    // A 2 × 2 grid of 40 × 20 cells: a wide red frame contained, a tall one covering, two empty cells
    // (one blank source, one that fails to load), and a source past the cell count that is never loaded.
    auto payload = payload_of(
        {data_url(solid(40, 20, red)), data_url(solid(20, 40, red)), " ", "/missing.png", "/never/loaded.png"}, 2, 2);
    payload.image_fit = "CONTAIN";
    payload.background_color = "#00000000";
    auto contained = merge(payload, no_font).value();
    EXPECT_EQ(contained.cell_width, 40u);
    EXPECT_EQ(contained.cell_height, 20u);
    const Image a = sheet(contained);
    EXPECT_EQ(pixel_at(a, 0, 0), red);
    EXPECT_EQ(pixel_at(a, 39, 0), separator);  // right edge of a cell not in the last column
    EXPECT_EQ(pixel_at(a, 0, 19), separator);  // bottom edge of a cell not in the last row
    // The tall frame contained: 10 pixels wide in the middle, margins placeholder over placeholder.
    EXPECT_EQ(pixel_at(a, 40, 5), (Rgba{0, 0, 0, 148}));
    EXPECT_EQ(pixel_at(a, 55, 5), red);
    EXPECT_EQ(pixel_at(a, 65, 5), (Rgba{0, 0, 0, 148}));
    EXPECT_EQ(pixel_at(a, 79, 5), (Rgba{0, 0, 0, 148}));  // last column: no separator
    EXPECT_EQ(pixel_at(a, 5, 25), placeholder);
    EXPECT_EQ(pixel_at(a, 39, 25), separator);
    EXPECT_EQ(pixel_at(a, 45, 39), placeholder);  // last row: no separator

    payload.image_fit = "cover ";
    const Image b = sheet(merge(payload, no_font).value());
    EXPECT_EQ(pixel_at(b, 40, 5), red);
    EXPECT_EQ(pixel_at(b, 78, 5), red);
}

TEST_F(MergeTest, LabelsAndNotesNeedTheFont) {
    const Rgba blue{0, 0, 200, 255};
    auto payload = payload_of({data_url(solid(200, 100, blue))}, 1, 1);
    payload.note_height = 40;
    payload.show_frame_index = true;
    payload.show_frame_note = true;
    payload.note_placement = "Bottom";
    payload.frame_notes = std::vector<std::string>{"  第一镜  "};

    // Without a font the sheet is the sheet without text.
    auto plain_payload = payload;
    plain_payload.show_frame_index = false;
    plain_payload.show_frame_note = false;
    const auto plain = merge(plain_payload, no_font).value();
    const auto fontless = merge(payload, no_font).value();
    EXPECT_TRUE(plain.text_overlay_applied);
    EXPECT_FALSE(fontless.text_overlay_applied);
    EXPECT_EQ(sheet(plain).pixels, sheet(fontless).pixels);

    if (!std::filesystem::exists(kWqy))
        GTEST_SKIP() << "fonts-wqy-microhei is not installed";
    const auto drawn = merge(payload, wqy).value();
    EXPECT_TRUE(drawn.text_overlay_applied);
    const Image with_text = sheet(drawn);
    const Image without = sheet(plain);
    // The label box at (6, 6), darker than the frame; text in the band under the cell.
    EXPECT_EQ(pixel_at(with_text, 6, 6), (Rgba{0, 0, 70, 255}));
    EXPECT_EQ(pixel_at(with_text, 5, 5), blue);
    int band_changed = 0;
    for (std::uint32_t y = 100; y < 140; ++y) {
        for (std::uint32_t x = 0; x < 200; ++x)
            band_changed += pixel_at(with_text, x, y) != pixel_at(without, x, y);
    }
    EXPECT_GT(band_changed, 20);
}

TEST_F(MergeTest, Failures) {
    EXPECT_EQ(merge(payload_of({"", " ", "/missing.png"}, 2, 2), no_font).error(), "没有可导出的图片");
    EXPECT_EQ(merge(payload_of({}, 1, 1), no_font).error(), "没有可导出的图片");
    // Refused from rows and cols alone, before the frame is fetched.
    test_support::LogCapture logs;
    EXPECT_EQ(merge(payload_of({"http://127.0.0.1:1/x.png"}, 100000, 100000), no_font).error(),
              "Storyboard sheet of 100000 x 100000 cells is too large: its pixels would need more than 536870912 "
              "bytes");
    EXPECT_EQ(merge(payload_of({data_url(solid(2, 2, {}))}, 4294967295u, 4294967295u), no_font).error().substr(0, 26),
              "Storyboard sheet of 429496");
}
