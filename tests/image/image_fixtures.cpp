/*
 * Builds the image bytes and pixel buffers that the image tests feed to the code under test,
 * either read from disk or made in memory. Containers such as PNG chunks, farbfeld and ICO are put
 * together byte by byte through small append helpers that share one output vector, so the order of
 * the calls is the file layout. JPEG, QOI and EXR come from their libraries, whose output is
 * copied into a plain byte vector before the library's memory or temporary file goes away. Nothing
 * here is random, so equal arguments give equal pixels.
 */
#include "image_fixtures.h"

#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <qoi.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <memory>

#include "commands/image/codec/png_encode.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace image_test {

using commands::image::Image;
using commands::image::PixelLayout;

namespace {

// Most significant byte first, as PNG and farbfeld store their integers: 258 becomes 00 00 01 02.
void put_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put_le16(Bytes& out, std::uint32_t value) {
    out.push_back(value & 0xff);
    out.push_back((value >> 8) & 0xff);
}
// The low half goes first, so the value 22 becomes 16 00 00 00.
void put_le32(Bytes& out, std::uint32_t value) {
    put_le16(out, value & 0xffff);
    put_le16(out, value >> 16);
}

std::uint32_t crc32_of(const Bytes& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // Eight steps per byte, low bit first. The subtraction gives an all-ones mask when the low
        // bit is set and zero otherwise, so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data together but not the
// length. That is why both are first joined in one buffer.
void put_chunk(Bytes& out, const std::string& type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out, crc32_of(typed));
}

}  // namespace

Bytes png_chunk(const std::string& type, const Bytes& data) {
    Bytes out;
    put_chunk(out, type, data);
    return out;
}

std::filesystem::path fixture_dir() {
    return test_support::source_dir() / "tests" / "image" / "fixtures";
}

Bytes fixture(const std::string& name) {
    auto text = test_support::read_file(fixture_dir() / name);
    return Bytes(text.begin(), text.end());
}

Image gradient(std::uint32_t width, std::uint32_t height) {
    // Widening to size_t before multiplying keeps the byte count from wrapping at 32 bits.
    Image image{width, height, PixelLayout::Rgba8, Bytes(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &image.pixels[(std::size_t{y} * width + x) * 4];
            // Dividing by width - 1 makes the last column exactly 255. The lower limit of 1 avoids
            // a division by zero for an image one pixel wide.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max<std::uint32_t>(width - 1, 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max<std::uint32_t>(height - 1, 1));
            p[2] = 128;
            p[3] = 255;
        }
    }
    return image;
}

Bytes png_of(const Image& image) {
    return commands::image::encode_png(image).value();
}

Image photo_like(std::uint32_t width, std::uint32_t height) {
    Image image{width, height, PixelLayout::Rgba8, Bytes(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &image.pixels[(std::size_t{y} * width + x) * 4];
            // Between 0 and 22 and computed from the position alone, so the noise is the same in
            // each run.
            const std::uint32_t grain = (x * 7919u + y * 104729u) % 23u;
            const bool window = (x / 97 + y / 61) % 5 == 0;  // hard-edged shapes among the soft light
            p[0] = static_cast<std::uint8_t>(x * 200 / width + grain);
            p[1] = static_cast<std::uint8_t>(y * 200 / height + grain + (window ? 40 : 0));
            p[2] = static_cast<std::uint8_t>(((x ^ y) & 0x3f) + grain + (window ? 120 : 30));
            p[3] = 255;
        }
    }
    return image;
}

Bytes jpeg_of(const Image& image, int quality) {
    std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitCompress(), &tjDestroy);
    // A null buffer with size 0 makes TurboJPEG allocate the output itself, which is why it is
    // released with tjFree once copied.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                TJPF_RGBA, &out, &size, TJSAMP_420, quality, 0);
    Bytes bytes(out, out + size);
    tjFree(out);
    return bytes;
}

Bytes jpeg_of(std::uint32_t width, std::uint32_t height) {
    return jpeg_of(gradient(width, height), 85);
}

Bytes farbfeld_of(std::uint32_t width, std::uint32_t height) {
    Bytes out{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
    put_be32(out, width);
    put_be32(out, height);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        // Each channel is 16 bits, high byte first. 0x1234 has two different bytes, so a reader
        // that swaps them gives a visibly wrong red.
        for (std::uint16_t sample :
             {std::uint16_t(0x1234), std::uint16_t(0xffff), std::uint16_t(0), std::uint16_t(0x8000)}) {
            out.push_back(sample >> 8);
            out.push_back(sample & 0xff);
        }
    }
    return out;
}

Bytes qoi_of(std::uint32_t width, std::uint32_t height) {
    auto image = gradient(width, height);
    qoi_desc desc{width, height, 4, QOI_SRGB};
    int size = 0;
    void* encoded = qoi_encode(image.pixels.data(), &desc, &size);
    Bytes bytes(static_cast<std::uint8_t*>(encoded), static_cast<std::uint8_t*>(encoded) + size);
    // The encoder hands back malloc memory that the caller owns.
    std::free(encoded);
    return bytes;
}

Bytes exr_of(std::uint32_t width, std::uint32_t height, bool alpha) {
    test_support::TempDir dir;
    auto path = dir / "image.exr";
    // The red, green and blue values fit a half float exactly, and 2.0 lies above the display
    // range of 0 to 1.
    std::vector<Imf::Rgba> pixels(std::size_t{width} * height, Imf::Rgba(0.25f, 0.5f, 2.0f, 0.5f));
    {
        // The inner block destroys the writer before the file is read back, since the file is only
        // complete once it is closed.
        Imf::RgbaOutputFile file(path.c_str(), static_cast<int>(width), static_cast<int>(height),
                                 alpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB);
        // The strides count pixels, not bytes: 1 to the next pixel, width to the next row.
        file.setFrameBuffer(pixels.data(), 1, width);
        file.writePixels(static_cast<int>(height));
    }
    auto text = test_support::read_file(path);
    return Bytes(text.begin(), text.end());
}

Bytes ico_with_png(const Bytes& png, std::uint32_t width, std::uint32_t height) {
    Bytes out;
    put_le16(out, 0);
    put_le16(out, 1);
    put_le16(out, 1);
    // One byte cannot hold 256, which ICO writes as 0; the remainder does just that.
    out.push_back(static_cast<std::uint8_t>(width % 256));
    out.push_back(static_cast<std::uint8_t>(height % 256));
    out.push_back(0);
    out.push_back(0);
    put_le16(out, 1);
    put_le16(out, 32);
    put_le32(out, static_cast<std::uint32_t>(png.size()));
    // Offset of the PNG: 6 bytes of file header plus one 16-byte entry.
    put_le32(out, 22);
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
    // The checksum is computed for whatever size is given, so a reader gets past the header and
    // sees the announced size, however large, without matching pixel data.
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace image_test
