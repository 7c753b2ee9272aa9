// The codec layer: formats recognised by content, layouts kept, damaged and oversized input refused
// with an error (never a crash), the PNG encoder, the RGBA conversion and the resizer.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>

#include "commands/image/codec/convert.h"
#include "commands/image/codec/decode.h"
#include "commands/image/codec/format.h"
#include "commands/image/codec/png_encode.h"
#include "commands/image/codec/resize.h"
#include "image_fixtures.h"

namespace {

using namespace commands::image;
using image_test::Bytes;

Bytes text_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

struct Decoded {
    const char* name;
    Bytes bytes;
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;
    PixelLayout layout;
};

std::vector<Decoded> every_format() {
    using image_test::fixture;
    return {
        {"png rgba8", fixture("rgba8.png"), ImageFormat::Png, 4, 3, PixelLayout::Rgba8},
        {"png rgba16", fixture("rgba16.png"), ImageFormat::Png, 4, 3, PixelLayout::Rgba16},
        {"png grey alpha", fixture("greyalpha8.png"), ImageFormat::Png, 4, 3, PixelLayout::La8},
        {"jpeg rgb", fixture("rgb.jpg"), ImageFormat::Jpeg, 4, 3, PixelLayout::Rgb8},
        {"jpeg grey", fixture("grey.jpg"), ImageFormat::Jpeg, 4, 3, PixelLayout::L8},
        {"gif", fixture("rgba.gif"), ImageFormat::Gif, 4, 3, PixelLayout::Rgba8},
        {"animated gif", fixture("animated.gif"), ImageFormat::Gif, 4, 3, PixelLayout::Rgba8},
        {"webp with alpha", fixture("rgba.webp"), ImageFormat::WebP, 4, 3, PixelLayout::Rgba8},
        {"animated webp", fixture("animated.webp"), ImageFormat::WebP, 4, 3, PixelLayout::Rgba8},
        {"tiff rgb8", fixture("rgb8.tif"), ImageFormat::Tiff, 4, 3, PixelLayout::Rgb8},
        {"tiff rgba16 lzw", fixture("rgba16.tif"), ImageFormat::Tiff, 4, 3, PixelLayout::Rgba16},
        {"openexr rgb", image_test::exr_of(4, 3, false), ImageFormat::OpenExr, 4, 3, PixelLayout::Rgb32F},
        {"openexr rgba", image_test::exr_of(4, 3, true), ImageFormat::OpenExr, 4, 3, PixelLayout::Rgba32F},
        {"radiance hdr", fixture("rgb.hdr"), ImageFormat::Hdr, 4, 3, PixelLayout::Rgb32F},
        {"bmp 24-bit", fixture("rgb24.bmp"), ImageFormat::Bmp, 4, 3, PixelLayout::Rgb8},
        {"bmp 32-bit", fixture("rgba32.bmp"), ImageFormat::Bmp, 4, 3, PixelLayout::Rgba8},
        {"ppm", fixture("rgb.ppm"), ImageFormat::Pnm, 4, 3, PixelLayout::Rgb8},
        {"ppm 16-bit", fixture("rgb16.ppm"), ImageFormat::Pnm, 4, 3, PixelLayout::Rgb16},
        {"pgm", fixture("grey.pgm"), ImageFormat::Pnm, 4, 3, PixelLayout::L8},
        {"qoi", image_test::qoi_of(5, 2), ImageFormat::Qoi, 5, 2, PixelLayout::Rgba8},
        {"ico with a bmp entry", fixture("bmp_entry.ico"), ImageFormat::Ico, 16, 16, PixelLayout::Rgba8},
        {"ico with a png entry", image_test::ico_with_png(fixture("rgba8.png"), 4, 3), ImageFormat::Ico, 4, 3,
         PixelLayout::Rgba8},
        {"farbfeld", image_test::farbfeld_of(3, 2), ImageFormat::Farbfeld, 3, 2, PixelLayout::Rgba16},
        {"dds bc1", fixture("dxt1.dds"), ImageFormat::Dds, 4, 3, PixelLayout::Rgba8},
        {"dds bc3", fixture("dxt5.dds"), ImageFormat::Dds, 4, 3, PixelLayout::Rgba8},
        {"dds uncompressed", fixture("rgba.dds"), ImageFormat::Dds, 4, 3, PixelLayout::Rgba8},
    };
}

std::array<std::uint8_t, 4> rgba_at(const Image& image, std::uint32_t x, std::uint32_t y) {
    auto rgba = to_rgba8(image).value();
    std::array<std::uint8_t, 4> pixel{};
    std::memcpy(pixel.data(), &rgba.pixels[(std::size_t{y} * rgba.width + x) * 4], 4);
    return pixel;
}

}  // namespace

TEST(ImageCodec, EveryFormatIsRecognisedProbedAndDecodedInItsLayout) {
    for (const auto& c : every_format()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guess_format(c.bytes), c.format);
        auto size = probe_dimensions(c.bytes);
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        auto image = decode_image(c.bytes);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(layout_name(image->layout), layout_name(c.layout));
        EXPECT_EQ(image->pixels.size(), std::size_t{c.width} * c.height * bytes_per_pixel(c.layout));
    }
}

TEST(ImageCodec, ColoursComeThroughTheFormatsThatKeepThem) {
    // The fixtures' first row: red, green, blue, half-transparent white; lossless formats keep it.
    for (const char* name : {"rgba8.png", "rgba16.png", "rgba.webp", "rgba16.tif", "rgba32.bmp", "rgba.dds"}) {
        SCOPED_TRACE(name);
        auto image = decode_image(image_test::fixture(name)).value();
        EXPECT_EQ(rgba_at(image, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(rgba_at(image, 1, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
        EXPECT_EQ(rgba_at(image, 2, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
        EXPECT_NEAR(rgba_at(image, 3, 0)[3], 128, 1);
    }
    auto gif = decode_image(image_test::fixture("animated.gif")).value();
    EXPECT_EQ(rgba_at(gif, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "the first frame";
    auto farbfeld = decode_image(image_test::farbfeld_of(1, 1)).value();
    std::uint16_t samples[4];
    std::memcpy(samples, farbfeld.pixels.data(), 8);
    EXPECT_EQ(samples[0], 0x1234);
    EXPECT_EQ(samples[3], 0x8000);
    auto exr = decode_image(image_test::exr_of(1, 1, true)).value();
    float values[4];
    std::memcpy(values, exr.pixels.data(), 16);
    EXPECT_FLOAT_EQ(values[0], 0.25f);
    EXPECT_FLOAT_EQ(values[2], 2.0f);
    EXPECT_EQ(rgba_at(exr, 0, 0), (std::array<std::uint8_t, 4>{64, 128, 255, 128})) << "floats clamped to 0..1";
}

TEST(ImageCodec, UnknownUnsupportedAndDamagedInputIsRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    Bytes avif = {0, 0, 0, 0x1c, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0};
    const Case cases[] = {
        {"empty", {}, "The image format could not be determined"},
        {"text", text_bytes("hello, this is not an image"), "The image format could not be determined"},
        {"avif", avif, "The image format Avif is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = probe_dimensions(c.bytes);
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error(), c.error);
        auto image = decode_image(c.bytes);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error(), c.error);
    }
}

TEST(ImageCodec, TruncatedFilesAreRefusedWithoutACrash) {
    for (const auto& c : every_format()) {
        SCOPED_TRACE(c.name);
        // Every cut must come back as a value; whether an early cut still decodes depends on the format.
        for (std::size_t length :
             {std::size_t{1}, std::size_t{8}, std::size_t{20}, c.bytes.size() / 2, c.bytes.size() - 1}) {
            Bytes cut(c.bytes.begin(), c.bytes.begin() + std::min(length, c.bytes.size()));
            (void)probe_dimensions(cut);
            (void)decode_image(cut);
        }
    }
    for (const char* name : {"rgba8.png", "rgb.jpg", "rgba.gif", "rgba.webp", "rgb8.tif", "rgb24.bmp", "dxt1.dds"}) {
        SCOPED_TRACE(name);
        auto bytes = image_test::fixture(name);
        bytes.resize(bytes.size() / 2);
        EXPECT_FALSE(decode_image(bytes));
    }
    auto farbfeld = image_test::farbfeld_of(3, 2);
    farbfeld.pop_back();
    auto refused = decode_image(farbfeld);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unexpected end of file");
}

TEST(ImageCodec, APngChunkAnnouncingMoreThanTheFileIsRefusedBeforeAllocating) {
    // The header of a small PNG, then a text chunk that announces 1.8 GB and holds a few bytes.
    const Bytes png = image_test::fixture("rgba8.png");
    Bytes cut(png.begin(), png.begin() + 33);  // signature and IHDR
    const std::uint8_t chunk[] = {0x6f, 0x73, 0x6f, 0x3f, 'i', 'T', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 0, 0};
    cut.insert(cut.end(), std::begin(chunk), std::end(chunk));
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    auto probed = probe_dimensions(cut);
    auto decoded = decode_image(cut);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), "unexpected end of file");
    EXPECT_FALSE(decoded);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes of peak memory grown";
}

TEST(ImageCodec, HugeImagesAreRefusedFromTheirHeaderBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes farbfeld = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20};  // 20000²
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0, 0, 0};
    Bytes qoi = {'q', 'o', 'i', 'f', 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 4, 0};  // 30000²
    Bytes jpeg = image_test::jpeg_of(16, 16);
    // The frame header's height and width (SOF0: marker, length, precision, then height and width).
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            // 65500 × 65500, the largest size the format allows.
            jpeg[i + 5] = jpeg[i + 7] = 0xff;
            jpeg[i + 6] = jpeg[i + 8] = 0xdc;
            break;
        }
    }
    const Case cases[] = {
        {"png", image_test::png_header_only(30000, 30000)},
        {"jpeg", jpeg},
        {"gif", gif},
        {"qoi", qoi},
        {"farbfeld", farbfeld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = probe_dimensions(c.bytes);
        ASSERT_TRUE(size) << size.error();
        EXPECT_GE(std::uint64_t{size->width} * size->height, 400'000'000u);
        auto image = decode_image(c.bytes);
        ASSERT_FALSE(image);
        EXPECT_TRUE(image.error().starts_with("Memory limit exceeded")) << image.error();
    }
}

TEST(ImageCodec, PngEncoderKeepsEveryIntegerLayout) {
    for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8,
                               PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16}) {
        SCOPED_TRACE(layout_name(layout));
        Image image{5, 3, layout, Bytes(5 * 3 * bytes_per_pixel(layout))};
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
        auto png = encode_png(image);
        ASSERT_TRUE(png) << png.error();
        auto decoded = decode_image(*png);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->layout, layout);
        EXPECT_EQ(decoded->pixels, image.pixels);
    }
    Image floats{1, 1, PixelLayout::Rgb32F, Bytes(12)};
    auto refused = encode_png(floats);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The encoder for Png does not support the pixel layout Rgb32F");
}

TEST(ImageCodec, ConversionToRgba8) {
    auto convert_one = [](PixelLayout layout, Bytes sample) {
        return rgba_at(Image{1, 1, layout, std::move(sample)}, 0, 0);
    };
    auto u16 = [](std::uint16_t value) {
        Bytes bytes(2);
        std::memcpy(bytes.data(), &value, 2);
        return bytes;
    };
    auto f32 = [](std::initializer_list<float> values) {
        Bytes bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    };
    using Px = std::array<std::uint8_t, 4>;
    EXPECT_EQ(convert_one(PixelLayout::L8, {77}), (Px{77, 77, 77, 255}));
    EXPECT_EQ(convert_one(PixelLayout::La8, {77, 9}), (Px{77, 77, 77, 9}));
    EXPECT_EQ(convert_one(PixelLayout::L16, u16(0x8080)), (Px{128, 128, 128, 255}));
    EXPECT_EQ(convert_one(PixelLayout::L16, u16(0xffff)), (Px{255, 255, 255, 255}));
    EXPECT_EQ(convert_one(PixelLayout::Rgb32F, f32({-1.0f, 0.5f, 7.0f})), (Px{0, 128, 255, 255}));
    EXPECT_FALSE(to_rgba8(Image{2, 2, PixelLayout::Rgb8, Bytes(3)}));
}

TEST(ImageCodec, ResizeGivesTheExactSizeOnPremultipliedColours) {
    auto image = image_test::gradient(40, 30);
    auto resized = fast_resize_rgba(image, 7, 5);
    ASSERT_TRUE(resized) << resized.error();
    EXPECT_EQ(resized->width, 7u);
    EXPECT_EQ(resized->height, 5u);
    EXPECT_EQ(resized->layout, PixelLayout::Rgba8);
    EXPECT_EQ(resized->pixels.size(), 7u * 5 * 4);

    auto tiny = fast_resize_rgba(image, 0, 0);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 1u);
    EXPECT_EQ(tiny->height, 1u);

    // Transparent red beside opaque blue: the transparent pixel's colour must not tint the result.
    Image edge{2, 1, PixelLayout::Rgba8, {255, 0, 0, 0, 0, 0, 255, 255}};
    auto blended = fast_resize_rgba(edge, 1, 1).value();
    EXPECT_EQ(blended.pixels[0], 0);
    EXPECT_EQ(blended.pixels[2], 255);
    EXPECT_NEAR(blended.pixels[3], 128, 1);

    // Same size: the pixels come back unchanged.
    EXPECT_EQ(fast_resize_rgba(image, 40, 30)->pixels, image.pixels);
    auto fitted = resize_to_fit_rgba(image, 10, 10).value();
    EXPECT_EQ(fitted.width, 10u);
    EXPECT_EQ(fitted.height, 8u);  // 7.5 rounded away from zero
}
