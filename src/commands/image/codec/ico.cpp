// ICO: the largest entry of the directory, stored either as a PNG file or as a BMP without its file
// header whose height counts the colour rows and the transparency mask together.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "commands/image/codec/byte_reader.h"
#include "commands/image/codec/decoders.h"
#include "commands/image/codec/format.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

// The size and depth here serve only to choose among entries; the image's size is taken from data,
// a view into the file's bytes.
struct Entry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bit_count = 0;
    Bytes data;
};

Result<Entry> largest_entry(Bytes bytes) {
    ByteReader reader(bytes, 4);
    const auto count = TRY(reader.u16_le());
    if (count == 0)
        return std::unexpected(std::string("ICO file holds no image"));
    std::optional<Entry> best;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry entry;
        entry.width = TRY(reader.u8());
        entry.height = TRY(reader.u8());
        TRY(reader.skip(4));  // colour count, reserved, planes
        entry.bit_count = TRY(reader.u16_le());
        const std::uint64_t size = TRY(reader.u32_le());
        const std::uint64_t offset = TRY(reader.u32_le());
        // Testing the offset first keeps the subtraction from wrapping: in a 150-byte file an
        // offset of 100 allows a size up to 50. One bad entry refuses the whole file, even if it
        // is not the largest.
        if (offset > bytes.size() || size > bytes.size() - offset)
            return std::unexpected(std::string("ICO entry lies outside the file"));
        // A directory byte cannot hold 256, so 0 stands for it.
        entry.width = entry.width ? entry.width : 256;
        entry.height = entry.height ? entry.height : 256;
        entry.data = bytes.subspan(offset, size);
        auto area = [](const Entry& e) { return std::uint64_t{e.width} * e.height; };
        // Area decides first, then bit depth: 32x32 at 8 bits beats 16x16 at 32 bits. On a full
        // tie the earlier entry stays.
        if (!best || area(entry) > area(*best) || (area(entry) == area(*best) && entry.bit_count > best->bit_count))
            best = entry;
    }
    return *best;
}

struct Dib {
    std::uint32_t header_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // colour rows and mask rows together
    std::uint32_t bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
};

Result<Dib> read_dib(Bytes data) {
    ByteReader reader(data);
    Dib dib;
    dib.header_size = TRY(reader.u32_le());
    // The fields read below end at byte 36, inside the smallest accepted header of 40.
    if (dib.header_size < 40 || dib.header_size > data.size())
        return std::unexpected(std::string("unsupported ICO bitmap header"));
    dib.width = static_cast<std::int32_t>(TRY(reader.u32_le()));
    dib.height = static_cast<std::int32_t>(TRY(reader.u32_le()));
    TRY(reader.skip(2));
    dib.bit_count = TRY(reader.u16_le());
    dib.compression = TRY(reader.u32_le());
    TRY(reader.skip(12));
    dib.colours_used = TRY(reader.u32_le());
    // The height must be even because there are as many mask rows as colour rows; its limit is
    // twice that of the width for the same reason.
    if (dib.width <= 0 || dib.height <= 0 || dib.height % 2 != 0 || dib.width > 65536 || dib.height > 131072)
        return std::unexpected(std::string("invalid ICO bitmap size"));
    return dib;
}

// Writes the low byte first whatever the machine's order; out must already reach at + 2.
void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = value & 0xff;
    out[at + 1] = (value >> 8) & 0xff;
}
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put_u16(out, at, value & 0xffff);
    put_u16(out, at + 2, value >> 16);
}

// Decodes the colour rows as a BMP file and applies the transparency mask that follows them.
Result<Image> decode_bitmap(Bytes data) {
    auto dib = TRY(read_dib(data));
    const std::uint32_t width = static_cast<std::uint32_t>(dib.width);
    const std::uint32_t height = static_cast<std::uint32_t>(dib.height / 2);
    TRY(checked_buffer_size(width, height, 4));
    std::uint64_t palette = 0;
    // Zero colours_used means a full table: at 4 bits, 16 colours of 4 bytes make 64 bytes.
    if (dib.bit_count <= 8)
        palette = std::uint64_t{dib.colours_used ? dib.colours_used : (1u << dib.bit_count)} * 4;
    if (dib.compression == 3 && dib.header_size == 40)
        palette = 12;  // the three colour masks
    // 14 is the length of the BMP file header put in front: a 40-byte header with a full 8-bit
    // table gives 14 + 40 + 1024 = 1078.
    const std::uint64_t pixel_offset = 14 + dib.header_size + palette;
    std::vector<std::uint8_t> file(14 + data.size());
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
    put_u32(file, 10, static_cast<std::uint32_t>(std::min<std::uint64_t>(pixel_offset, UINT32_MAX)));
    std::memcpy(file.data() + 14, data.data(), data.size());
    // The copied height still counts the mask rows, so it is overwritten after the copy; otherwise
    // the BMP reader would expect twice as many colour rows.
    put_u32(file, 14 + 8, height);
    auto image = TRY(decode_stb(file));
    // The mask needs an alpha byte per pixel, so other layouts are widened to opaque RGBA, with a
    // grey value repeated in all three colours.
    if (image.layout != PixelLayout::Rgba8) {
        Image rgba{image.width, image.height, PixelLayout::Rgba8,
                   std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 4)};
        const std::size_t channels = channel_count(image.layout);
        for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
            const std::uint8_t* in = &image.pixels[i * channels];
            std::uint8_t* out = &rgba.pixels[i * 4];
            out[0] = in[0];
            out[1] = channels >= 3 ? in[1] : in[0];
            out[2] = channels >= 3 ? in[2] : in[0];
            out[3] = 255;
        }
        image = std::move(rgba);
    }
    // A 32-bit entry keeps the alpha that decode_stb gave, and its mask is not consulted.
    if (dib.bit_count == 32)
        return image;
    // The mask: one bit per pixel, rows padded to four bytes, bottom row first; a set bit is transparent.
    const std::uint64_t colour_row = (std::uint64_t{width} * dib.bit_count + 31) / 32 * 4;
    // A width of 48 needs 6 bytes, padded to 8: (48 + 31) / 32 * 4.
    const std::uint64_t mask_row = (std::uint64_t{width} + 31) / 32 * 4;
    const std::uint64_t mask_start = dib.header_size + palette + colour_row * height;
    if (mask_start + mask_row * height > data.size())
        return image;  // no mask stored: everything stays opaque
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* bits = data.data() + mask_start + mask_row * row;
        const std::uint32_t y = height - 1 - row;
        for (std::uint32_t x = 0; x < width; ++x) {
            // The leftmost pixel is the high bit: x = 10 tests 0x20 of byte 1. Only alpha is
            // cleared; the colour stays.
            if (bits[x / 8] & (0x80 >> (x % 8)))
                image.pixels[(std::size_t{y} * width + x) * 4 + 3] = 0;
        }
    }
    return image;
}

bool is_png(Bytes data) {
    return guess_format(data) == ImageFormat::Png;
}

}  // namespace

Result<Dimensions> probe_ico(Bytes bytes) {
    auto entry = TRY(largest_entry(bytes));
    // The size comes from the stored image's own header, as it does in decode_ico, and not from
    // the directory.
    if (is_png(entry.data))
        return probe_png(entry.data);
    auto dib = TRY(read_dib(entry.data));
    return Dimensions{static_cast<std::uint32_t>(dib.width), static_cast<std::uint32_t>(dib.height / 2)};
}

Result<Image> decode_ico(Bytes bytes) {
    auto entry = TRY(largest_entry(bytes));
    if (is_png(entry.data))
        return decode_png(entry.data);
    return decode_bitmap(entry.data);
}

}  // namespace commands::image::codec
