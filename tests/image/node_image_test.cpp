// Node image preparation: when the full image stands as its own preview, the preview's size, the
// aspect ratio, the stored files and the log line.
#include "commands/image/node_image.h"

#include <gtest/gtest.h>

#include <cmath>

#include "commands/image/codec/decode.h"
#include "commands/image/codec/resize.h"
#include "image_fixtures.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace commands::image;
using image_test::Bytes;

// A single-colour PNG of the size, padded after its end to exactly `file_bytes` when asked: readers stop
// at the end chunk, while the bypass rule counts every byte.
Bytes png_of_size(std::uint32_t width, std::uint32_t height, std::size_t file_bytes = 0) {
    // Three channels without alpha, so a four-channel preview shows that a conversion took place.
    Image image{width, height, PixelLayout::Rgb8, Bytes(std::size_t{width} * height * 3, 90)};
    auto png = image_test::png_of(image);
    if (file_bytes) {
        // If the encoded PNG were longer than the wanted size, the resize below would cut it
        // instead of padding it.
        EXPECT_LE(png.size(), file_bytes);
        png.resize(file_bytes, 0);
    }
    return png;
}

// Each test gets its own temporary directory, which serves both as the store's folders and as the
// projects root. The project is always "p1", so stored images land under p1/images in it.
class NodeImageTest : public ::testing::Test {
  protected:
    // Must stay declared before the folders, because members are initialised in declaration order
    // and the folders are built from its path.
    test_support::TempDir temp;
    StoreFolders folders{temp.path() / "appdata", temp.path() / "bin"};
    // No test moves this clock forward, which is why the log lines can be compared with 0ms for
    // each step.
    test_support::ManualClock clock;

    Result<PreparedNodeImage> prepare(const Bytes& bytes, std::string_view extension = "png",
                                      std::uint32_t bound = 512) {
        return prepare_node_image(folders, {bytes, extension, bound, "binary", temp.path().string(), "p1"}, clock);
    }
};

// Peak signal-to-noise ratio of two RGBA8 images of one size, over the colour channels, in dB.
double psnr(const Image& a, const Image& b) {
    double squares = 0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        // Every fourth byte is alpha. Counting it would add samples without error and raise the
        // result.
        if (i % 4 == 3)
            continue;
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
        ++samples;
    }
    // Identical images have no error to divide by, so 99 stands for a perfect match. For scale, 40
    // dB means a mean squared error of about 6.5, as 65025 / 6.5 is about 10000.
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (squares / samples));
}

}  // namespace

TEST_F(NodeImageTest, PreviewOrBypassBySizeAndBound) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::size_t file_bytes;
        std::uint32_t preview_width;  // 0: the full image is the preview
        std::uint32_t preview_height;
        const char* aspect_ratio;
    };
    // The full image is its own preview when its longest side is within the bound, or when that
    // side is at most 2048 and the file at most 2,000,000 bytes. Otherwise the longest side
    // shrinks to the bound and the other follows, rounded but never below 1: 100 * 512 / 2049 is
    // 24.99 and gives 25, 2000 * 512 / 3000 is 341.3 and gives 341, and 1 * 512 / 4000 is 0.128
    // and gives 1.
    const Case cases[] = {
        {"longest side at the bound", 512, 512, 0, 0, 0, "1:1"},
        {"small file up to 2048 pixels", 2048, 1536, 1'900'000, 0, 0, "4:3"},
        {"wider than 2048", 2049, 100, 100'000, 512, 25, "2049:100"},
        {"one byte above 2,000,000", 2000, 1000, 2'000'001, 512, 256, "2:1"},
        {"exactly 2,000,000 bytes", 2000, 1000, 2'000'000, 0, 0, "2:1"},
        {"longest side above 2048", 3000, 2000, 0, 512, 341, "3:2"},
        {"a thin line", 4000, 1, 0, 512, 1, "4000:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = png_of_size(c.width, c.height, c.file_bytes);
        auto prepared = prepare(bytes);
        ASSERT_TRUE(prepared) << prepared.error();
        EXPECT_EQ(prepared->aspect_ratio, c.aspect_ratio);
        EXPECT_TRUE(prepared->image_path.ends_with(".png"));
        // The padding after the PNG's end counts here, so a re-encoded or trimmed copy would show
        // up as a different length.
        EXPECT_EQ(test_support::read_file(prepared->image_path).size(), bytes.size());
        if (c.preview_width == 0) {
            EXPECT_EQ(prepared->preview_image_path, prepared->image_path);
            continue;
        }
        // Stops the test at once when no separate preview was made, as the size checks below would
        // then measure the full image.
        ASSERT_NE(prepared->preview_image_path, prepared->image_path);
        auto text = test_support::read_file(prepared->preview_image_path);
        auto preview = decode_image(Bytes(text.begin(), text.end())).value();
        EXPECT_EQ(preview.width, c.preview_width);
        EXPECT_EQ(preview.height, c.preview_height);
        EXPECT_EQ(preview.layout, PixelLayout::Rgba8);
    }
}

// PNG bytes are passed with the extension "jpg". The stored file takes that extension and still
// decodes, while the preview is a PNG whatever the input was.
TEST_F(NodeImageTest, ContentDecidesTheFormatAndTheExtensionOnlyTheName) {
    auto png = png_of_size(3000, 2000);
    auto prepared = prepare(png, "jpg").value();
    EXPECT_TRUE(prepared.image_path.ends_with(".jpg"));
    EXPECT_TRUE(prepared.preview_image_path.ends_with(".png"));
    // The same bytes must lead to the same two paths, so preparing an image again adds no new
    // names.
    auto again = prepare(png, "jpg").value();
    EXPECT_EQ(again.image_path, prepared.image_path);
    EXPECT_EQ(again.preview_image_path, prepared.preview_image_path);

    // A JPEG preview is a PNG with an opaque alpha channel.
    auto jpeg = image_test::jpeg_of(2600, 100);
    auto from_jpeg = prepare(jpeg, "jpg").value();
    auto text = test_support::read_file(from_jpeg.preview_image_path);
    auto preview = decode_image(Bytes(text.begin(), text.end())).value();
    EXPECT_EQ(preview.layout, PixelLayout::Rgba8);
    // Starts at the first alpha byte and steps from pixel to pixel.
    for (std::size_t i = 3; i < preview.pixels.size(); i += 4)
        ASSERT_EQ(preview.pixels[i], 255);
}

// A large JPEG is decoded at the smallest DCT scale that keeps twice the preview's size; its preview
// stays within 40 dB PSNR of the preview made from every pixel.
TEST_F(NodeImageTest, ALargeJpegDecodesScaledWithinTolerance) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t bound;
        std::uint32_t decoded_width;  // what the scaled decode gives
    };
    // Scales go in eighths. For 3000 × 2000 with bound 512 the preview is 512 × 341, so the decode
    // must keep 1024 × 682: 3/8 gives 1125 × 750, while 2/8 would give only 750 × 500. Each source
    // is wider than 2048 pixels, so none of them can stand as its own preview.
    const Case cases[] = {
        {"3/8: 1125 × 750 keeps 1024 × 682", 3000, 2000, 512, 1125},
        {"1/4: 650 × 300 keeps 512 × 236", 2600, 1200, 256, 650},
        {"1/2: 2500 × 300 keeps 2048 × 246", 5000, 600, 1024, 2500},
        {"no smaller scale keeps 4096 × 4096: decoded whole", 2100, 2100, 2048, 2100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = image_test::jpeg_of(image_test::photo_like(c.width, c.height), 90);
        auto prepared = prepare(jpeg, "jpg", c.bound);
        ASSERT_TRUE(prepared) << prepared.error();
        // The full image is stored byte for byte; only the preview goes through a decode.
        EXPECT_EQ(test_support::read_file(prepared->image_path), std::string(jpeg.begin(), jpeg.end()));
        auto text = test_support::read_file(prepared->preview_image_path);
        auto preview = decode_image(Bytes(text.begin(), text.end())).value();

        // The prepared result does not tell which scale was used, so the scaled decode is run
        // again with the preview's real size and its width is checked.
        auto scaled = decode_image_for_preview(jpeg, {preview.width, preview.height}).value();
        EXPECT_EQ(scaled.width, c.decoded_width);
        // The reference decodes all pixels and shrinks them to the same size, so the two images
        // can be compared byte by byte.
        auto reference = fast_resize_rgba(decode_image(jpeg).value(), preview.width, preview.height).value();
        EXPECT_GT(psnr(preview, reference), 40.0);
    }
}

TEST_F(NodeImageTest, UnreadableBytesStoreNothing) {
    // Just enough for the format to be recognised by its brand. This gives the error that names
    // the format, unlike the other two cases, where no format is found.
    Bytes avif = {0, 0, 0, 0x1c, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    const Case cases[] = {
        {"text", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
         "Failed to parse image dimensions: The image format could not be determined"},
        {"nothing", {}, "Failed to parse image dimensions: The image format could not be determined"},
        {"avif", avif, "Failed to parse image dimensions: The image format Avif is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = prepare(c.bytes);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error);
    }
    // Checked after all the cases: a refusal at the dimensions comes before even the project
    // folder is created.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "p1"));
}

TEST_F(NodeImageTest, ADamagedImageKeepsItsStoredFullImage) {
    auto png = png_of_size(3000, 2000);
    // The first half still holds the header, so the dimensions are read and the failure comes
    // later, in the decode. The 3000-pixel side matters too, as it rules out the bypass and makes
    // a preview necessary.
    png.resize(png.size() / 2);
    auto refused = prepare(png);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to decode image source: ")) << refused.error();
    // One entry means that the full image was written before the decode failed and was left in
    // place, with no preview beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path() / "p1" / "images"), {}), 1);
}

TEST_F(NodeImageTest, LogLines) {
    test_support::LogCapture logs;
    auto small = png_of_size(16, 16);
    ASSERT_TRUE(prepare(small));
    // A 16 × 16 image is within the bound, so the line carries bypass_preview=true.
    EXPECT_TRUE(
        logs.contains(fmt::format("prepare_node_image done [binary]: bytes={}, ext=png, size=16x16, "
                                  "max_preview=512, probe=0ms, decode=0ms, persist_original=0ms, resize=0ms, "
                                  "bypass_preview=true, total=0ms",
                                  small.size())));
    // 3000 pixels is beyond both the bound and the 2048 limit, so a preview is made and the bypass
    // field is left out of the line altogether.
    auto large = png_of_size(3000, 10);
    ASSERT_TRUE(prepare(large, "png", 64));
    EXPECT_TRUE(
        logs.contains(fmt::format("prepare_node_image done [binary]: bytes={}, ext=png, size=3000x10, "
                                  "max_preview=64, probe=0ms, decode=0ms, persist_original=0ms, resize=0ms, "
                                  "total=0ms",
                                  large.size())));
}

// The ratio is reduced by the greatest common divisor: 1920 and 1080 share 120, giving 16:9, while
// 1000 and 999 share nothing. A side of 0 counts as 1. The bound defaults to 512 when absent and
// is held between 64 and 4096, so an explicit 0 gives 64, not the default.
TEST(NodeImageRules, AspectRatioAndPreviewBound) {
    EXPECT_EQ(aspect_ratio_text(1920, 1080), "16:9");
    EXPECT_EQ(aspect_ratio_text(1080, 1920), "9:16");
    EXPECT_EQ(aspect_ratio_text(1000, 999), "1000:999");
    EXPECT_EQ(aspect_ratio_text(0, 5), "1:5");
    EXPECT_EQ(aspect_ratio_text(0, 0), "1:1");
    EXPECT_EQ(preview_bound(std::nullopt), 512u);
    EXPECT_EQ(preview_bound(0), 64u);
    EXPECT_EQ(preview_bound(10), 64u);
    EXPECT_EQ(preview_bound(65), 65u);
    EXPECT_EQ(preview_bound(4096), 4096u);
    EXPECT_EQ(preview_bound(5000), 4096u);
    EXPECT_EQ(to_json_text(PreparedNodeImage{"a/b.png", "a/c.png", "3:2"}),
              R"({"imagePath":"a/b.png","previewImagePath":"a/c.png","aspectRatio":"3:2"})");
}
