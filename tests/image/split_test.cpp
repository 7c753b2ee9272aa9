// Storyboard grid splitting: the grid rule, and both commands' outputs and failure texts.
#include "commands/image/split.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/image/codec/decode.h"
#include "core/base64.h"
#include "image_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;

// Turns a grid, or the error in its place, into one text, so that a table row can hold either. The
// thickness shown is the one in the grid, which may be smaller than the one asked for.
std::string cells_text(const Result<Grid>& grid) {
    if (!grid)
        return grid.error();
    std::string out;
    for (const Rect& c : grid->cells())
        out += fmt::format("({},{},{},{})", c.x, c.y, c.width, c.height);
    return fmt::format("t={} {}", grid->thickness, out);
}

std::string base64_of(const image_test::Bytes& bytes) {
    return base64_encode(bytes);
}

// Goes back from a returned data URL to pixels, so that tests compare images and not the
// compressed bytes.
Image decoded_data_url(const std::string& url) {
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(url.starts_with(prefix));
    return decode_image(base64_decode(url.substr(prefix.size())).value()).value();
}

}  // namespace

TEST(SplitGrid, CellsOfTheGridRule) {
    struct Case {
        const char* name;
        std::uint32_t width, height, rows, cols, thickness;
        const char* cells;
    };
    // With 1000 pixels, 3 columns and dividers of 10, 980 pixels remain and are shared as 327, 327
    // and 326, the spare ones going to the first cells; the columns start at 0, 337 and 674. A
    // thickness too large is cut until each cell keeps a pixel: 10 pixels in 3 columns allow 3.
    // One thickness serves both axes, so the 98 forced by a width of 100 also thins the rows. It
    // fails when there are fewer pixels than cells, even without dividers.
    const Case cases[] = {
        {"dividers left out", 1000, 600, 2, 3, 10,
         "t=10 (0,0,327,295)(337,0,327,295)(674,0,326,295)(0,305,327,295)(337,305,327,295)(674,305,326,295)"},
        {"no dividers tile exactly", 1000, 600, 2, 3, 0,
         "t=0 (0,0,334,300)(334,0,333,300)(667,0,333,300)(0,300,334,300)(334,300,333,300)(667,300,333,300)"},
        {"thickness reduced", 10, 10, 1, 3, 100, "t=3 (0,0,2,10)(5,0,1,10)(9,0,1,10)"},
        {"a tight axis thins the other", 100, 1000, 2, 2, 500,
         "t=98 (0,0,1,451)(99,0,1,451)(0,549,1,451)(99,549,1,451)"},
        {"one cell ignores thickness", 7, 5, 1, 1, 1000, "t=1000 (0,0,7,5)"},
        {"too thin", 2, 10, 1, 3, 0, "分割线过粗，无法完成切割"},
        {"too low even with thickness", 10, 2, 3, 1, 5, "分割线过粗，无法完成切割"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cells_text(split_grid_cells(c.width, c.height, c.rows, c.cols, c.thickness)), c.cells);
    }
    // Zero parts are treated as one, so a caller never divides by zero.
    EXPECT_EQ(split_evenly(10, 0), std::vector<std::uint32_t>{10});
    // 10 divided by 4 is 2 with 2 left over, and the first two parts take one each.
    EXPECT_EQ(split_evenly(10, 4), (std::vector<std::uint32_t>{3, 3, 2, 2}));
}

TEST(SplitImage, CellsKeepTheImageLayoutAndPixels) {
    struct Case {
        const char* fixture;
        PixelLayout layout;
    };
    // Layouts with 16 bits or without colour would show a detour through 8-bit RGBA, which the
    // plain rgba8 file could not.
    for (const auto& c : {Case{"rgba16.png", PixelLayout::Rgba16}, Case{"greyalpha8.png", PixelLayout::La8},
                          Case{"rgba8.png", PixelLayout::Rgba8}}) {
        SCOPED_TRACE(c.fixture);
        const auto bytes = image_test::fixture(c.fixture);
        const Image source = decode_image(bytes).value();
        auto urls = split_image(base64_of(bytes), {1, 2, std::nullopt}).value();
        ASSERT_EQ(urls.size(), 2u);
        const Image right = decoded_data_url(urls[1]);
        EXPECT_EQ(right.layout, c.layout);
        // The omitted thickness above must act like 0, which is what the expected cell is computed
        // with. Index 1 is the right-hand cell of the single row.
        const Rect expected = split_grid_cells(source.width, source.height, 1, 2, 0)->cells()[1];
        EXPECT_EQ(right.pixels, copy_region(source, expected).pixels);
    }
}

TEST(SplitImage, RowsAndColsOfZeroAndLogLines) {
    test_support::LogCapture logs;
    const Image image = image_test::gradient(6, 4);
    // Zero rows and columns count as one each, so the result is a single frame with the whole
    // image.
    auto urls = split_image(base64_of(image_test::png_of(image)), {0, 0, std::nullopt}).value();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(decoded_data_url(urls[0]).pixels, image.pixels);
    EXPECT_TRUE(logs.contains("Splitting image into 1x1, line thickness=0"));
    EXPECT_TRUE(logs.contains("Split into 1 images"));

    // Two blank frames give two equal texts.
    Image blank{4, 2, PixelLayout::Rgba8, std::vector<std::uint8_t>(4 * 2 * 4, 0)};
    auto blanks = split_image(base64_of(image_test::png_of(blank)), {1, 2, 0}).value();
    EXPECT_EQ(blanks[0], blanks[1]);
}

TEST(SplitImage, FailureTexts) {
    const std::string png = base64_of(image_test::png_of(image_test::gradient(4, 4)));
    // This command takes bare base64 and does not strip a data URL prefix. Decoding stops at the
    // colon, byte 58, at offset 4 after "data".
    EXPECT_EQ(split_image("data:image/png;base64," + png, {1, 1, 0}).error(),
              "Failed to decode base64: Invalid symbol 58, offset 4.");
    // Cutting at the first "=" removes the padding. This needs an encoded PNG that ends in
    // padding: if its length were a multiple of three there would be no "=", and the text would
    // stay whole and valid.
    EXPECT_EQ(split_image(png.substr(0, png.find('=')), {1, 1, 0}).error().substr(0, 25), "Failed to decode base64: ");
    EXPECT_EQ(split_image(base64_encode("not an image"), {1, 1, 0}).error(),
              "Failed to load image: The image format could not be determined");
    // Five columns do not fit into four pixels, even with no divider.
    EXPECT_EQ(split_image(png, {1, 5, 0}).error(), "分割线过粗，无法完成切割");
    // Floating-point pixels can be decoded and cut, and fail just when a cell is written as PNG.
    // They are not converted silently.
    EXPECT_EQ(split_image(base64_of(image_test::exr_of(4, 2, true)), {1, 2, 0}).error(),
              "Failed to encode cropped image: The encoder for Png does not support the pixel layout Rgba32F");
}

TEST(SplitImageSource, StoresEveryFrameAndStopsAtTheFirstStoreFailure) {
    test_support::TempDir temp;
    StoreFolders folders{temp / "appdata", temp / "bin"};
    const std::string root = (temp / "projects").string();
    // The left half a gradient, the right half blank: two different frames, then two equal ones.
    const Image gradient = image_test::gradient(4, 2);
    // Cut into four columns, the sheet gives frames two pixels wide: two from the gradient and two
    // blank.
    Image sheet{8, 2, PixelLayout::Rgba8, std::vector<std::uint8_t>(8 * 2 * 4, 0)};
    // A gradient row is 4 pixels of 4 bytes, 16 in all, and a sheet row is 32. Each copy therefore
    // fills the left half of a row and leaves the right half zero.
    for (std::uint32_t y = 0; y < 2; ++y)
        std::copy_n(gradient.pixels.begin() + y * 16, 16, sheet.pixels.begin() + y * 32);
    const auto png = image_test::png_of(sheet);
    test_support::write_file(temp / "sheet.png", std::string(png.begin(), png.end()));
    test_support::LogCapture logs;
    auto paths =
        split_image_source(folders, "  " + (temp / "sheet.png").string() + "\n", {1, 4, std::nullopt}, root, "p1")
            .value();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_TRUE(paths[0].starts_with(root + "/p1/images/"));
    // Stored files are named by content, so the two blank frames share one file, yet the answer
    // still has an entry for each frame.
    EXPECT_EQ(paths[2], paths[3]);
    EXPECT_NE(paths[1], paths[2]);
    EXPECT_EQ(logs.count("Splitting source image into 1x4, line thickness=0"), 1);
    bool done = false;
    // The message goes on with measured times, which differ from run to run, so just its start is
    // compared.
    for (const auto& message : logs.messages(logging::Level::Info))
        done |= message.starts_with("split_image_source done: 4 frames, decode=");
    EXPECT_TRUE(done);

    // A folder standing where the third frame's file goes: the first two stay stored.
    std::filesystem::remove_all(temp / "projects");
    // The names depend on content alone, so the paths of the first run tell where the second will
    // write. This also creates the images folder again after it was removed.
    std::filesystem::create_directories(std::filesystem::path(paths[2]));
    auto failed = split_image_source(folders, (temp / "sheet.png").string(), {1, 4, 0}, root, "p1");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::filesystem::is_regular_file(paths[0]));
    EXPECT_TRUE(std::filesystem::is_regular_file(paths[1]));

    EXPECT_EQ(split_image_source(folders, " \t", {1, 1, 0}, root, "p1").error(), "Image source is empty");
    // Base64 without a data URL prefix is taken for a local path here, unlike in split_image. The
    // 27 characters compared are the length of the expected start.
    EXPECT_EQ(split_image_source(folders, base64_encode("x"), {1, 1, 0}, root, "p1").error().substr(0, 27),
              "Failed to read local image ");
}
