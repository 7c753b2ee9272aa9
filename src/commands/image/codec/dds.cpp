// DDS: uncompressed bit-mask layouts and the block-compressed BC1 to BC3 (DXT1, DXT3, DXT5), the top
// mipmap level only, as 8-bit RGBA.
#include <algorithm>
#include <array>
#include <bit>

#include <fmt/format.h>

#include "commands/image/codec/byte_reader.h"
#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

// Pixel data starts after the 4-byte magic and the 124-byte header.
constexpr std::size_t kDataOffset = 128;
constexpr std::uint32_t kFlagFourCc = 0x4;
constexpr std::uint32_t kFlagAlphaPixels = 0x1;

struct DdsHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format_flags = 0;
    std::uint32_t four_cc = 0;
    std::uint32_t bit_count = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
};

// Packs four characters with the first in the lowest byte, matching how u32_le reads the same text
// from the file.
constexpr std::uint32_t four_cc(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// Requires the full 128 bytes up front; the decoders rely on this when they subtract kDataOffset
// from the file size, which would otherwise underflow.
Result<DdsHeader> dds_header_of(Bytes bytes) {
    if (bytes.size() < kDataOffset)
        return std::unexpected(std::string("unexpected end of file"));
    ByteReader reader(bytes, 4);
    if (TRY(reader.u32_le()) != 124)
        return std::unexpected(std::string("invalid DDS header size"));
    TRY(reader.skip(4));
    DdsHeader header;
    // The header stores height before width.
    header.height = TRY(reader.u32_le());
    header.width = TRY(reader.u32_le());
    // A second reader jumps straight to the pixel format block at byte 76, whose own size field
    // must be 32.
    ByteReader format(bytes, 76);
    if (TRY(format.u32_le()) != 32)
        return std::unexpected(std::string("invalid DDS pixel format size"));
    header.format_flags = TRY(format.u32_le());
    header.four_cc = TRY(format.u32_le());
    header.bit_count = TRY(format.u32_le());
    for (auto& mask : header.masks)
        mask = TRY(format.u32_le());
    if (header.width == 0 || header.height == 0)
        return std::unexpected(std::string("invalid DDS dimensions"));
    return header;
}

// Expands 5, 6 and 5 bits to 0..255 with truncating division: the maximum of each field gives 255,
// while a green of 32 gives 32 * 255 / 63 = 129.
std::array<std::uint8_t, 3> rgb565(std::uint32_t value) {
    const std::uint32_t r = (value >> 11) & 31, g = (value >> 5) & 63, b = value & 31;
    return {std::uint8_t(r * 255 / 31), std::uint8_t(g * 255 / 63), std::uint8_t(b * 255 / 31)};
}

// One 4×4 colour block into 16 RGBA pixels; `four_colours` forces the mode BC2 and BC3 always use.
void colour_block(const std::uint8_t* block, bool four_colours, std::array<std::uint8_t, 64>& out) {
    const std::uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    std::array<std::array<std::uint8_t, 4>, 4> palette{};
    auto a = rgb565(c0), b = rgb565(c1);
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = a[c];
        palette[1][c] = b[c];
        // The order of the two stored colours selects the mode. With c0 = 0xF800 (red) and c1 =
        // 0x001F (blue), the two extra entries are (170, 0, 85) and (85, 0, 170). Swapped, c0 is
        // not greater, so entry 2 is the midpoint (127, 0, 127) and entry 3 is transparent black,
        // unless four_colours is set.
        if (four_colours || c0 > c1) {
            palette[2][c] = std::uint8_t((2 * a[c] + b[c]) / 3);
            palette[3][c] = std::uint8_t((a[c] + 2 * b[c]) / 3);
        } else {
            palette[2][c] = std::uint8_t((a[c] + b[c]) / 2);
            palette[3][c] = 0;
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 255;
    palette[3][3] = (four_colours || c0 > c1) ? 255 : 0;
    // Two bits per pixel, row by row, with the first pixel in the lowest bits.
    const std::uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | std::uint32_t(block[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        const auto& colour = palette[(indices >> (2 * i)) & 3];
        std::copy(colour.begin(), colour.end(), out.begin() + 4 * i);
    }
}

// Overwrites only the alpha bytes with 4-bit values, low nibble first. Multiplying by 17 maps 15
// to 255: a byte 0x3A gives 170 for the first pixel and 51 for the second.
void explicit_alpha(const std::uint8_t* block, std::array<std::uint8_t, 64>& out) {
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t nibble = (block[i / 2] >> (4 * (i % 2))) & 0xf;
        out[4 * i + 3] = std::uint8_t(nibble * 17);
    }
}

void interpolated_alpha(const std::uint8_t* block, std::array<std::uint8_t, 64>& out) {
    const unsigned a0 = block[0], a1 = block[1];
    std::array<std::uint8_t, 8> alpha{std::uint8_t(a0), std::uint8_t(a1)};
    // With a0 > a1, six steps lie between the ends: 240 and 100 give 220 for entry 2 down to 120
    // for entry 7. Otherwise there are four steps, and the last two entries are fixed at 0 and
    // 255: 100 and 200 give 120, 140, 160, 180.
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i)
            alpha[i + 1] = std::uint8_t(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (unsigned i = 1; i < 5; ++i)
            alpha[i + 1] = std::uint8_t(((5 - i) * a0 + i * a1) / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
    // The remaining six bytes form one 48-bit little-endian number holding 16 indices of three
    // bits each, so an index may straddle two bytes.
    std::uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= std::uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[4 * i + 3] = alpha[(indices >> (3 * i)) & 7];
}

// Expects a header from dds_header_of and a bc of 1, 2 or 3. Blocks are decoded left to right, top
// to bottom.
Result<Image> decode_blocks(Bytes bytes, const DdsHeader& header, int bc) {
    const std::size_t block_bytes = bc == 1 ? 8 : 16;
    // Partial blocks at the right and bottom edges are stored whole, so the counts round up: a
    // width of 5 takes 2 blocks.
    const std::uint64_t blocks_wide = (std::uint64_t{header.width} + 3) / 4;
    const std::uint64_t blocks_high = (std::uint64_t{header.height} + 3) / 4;
    auto size = TRY(checked_buffer_size(header.width, header.height, 4));
    if (bytes.size() - kDataOffset < blocks_wide * blocks_high * block_bytes)
        return std::unexpected(std::string("unexpected end of file"));
    Image image{header.width, header.height, PixelLayout::Rgba8, std::vector<std::uint8_t>(size)};
    const std::uint8_t* block = bytes.data() + kDataOffset;
    std::array<std::uint8_t, 64> pixels{};
    for (std::uint64_t by = 0; by < blocks_high; ++by) {
        for (std::uint64_t bx = 0; bx < blocks_wide; ++bx, block += block_bytes) {
            // In BC2 and BC3 the alpha half comes first and the colour half 8 bytes in. Colour
            // must be decoded first, because colour_block writes all four channels and would
            // overwrite the alpha set below.
            colour_block(block + (bc == 1 ? 0 : 8), bc != 1, pixels);
            if (bc == 2)
                explicit_alpha(block, pixels);
            if (bc == 3)
                interpolated_alpha(block, pixels);
            for (std::uint64_t i = 0; i < 16; ++i) {
                const std::uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Pixels that pad an edge block beyond the image are dropped; copying them would
                // spill into the next row or past the buffer.
                if (x < header.width && y < header.height)
                    std::copy_n(pixels.begin() + 4 * i, 4, image.pixels.begin() + (y * header.width + x) * 4);
            }
        }
    }
    return image;
}

// Extracts the bits under a contiguous mask and scales them to 0..255. Mask 0xF800 on pixel 0x8410
// gives shift 11, value 16 and maximum 31, hence 131. The zero-mask return also keeps the division
// below from dividing by zero.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask, std::uint8_t absent) {
    if (mask == 0)
        return absent;
    const int shift = std::countr_zero(mask);
    const std::uint64_t max = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
}

Result<Image> decode_masked(Bytes bytes, const DdsHeader& header) {
    // Only whole-byte pixels of at most 32 bits are accepted, so a pixel fits the 32-bit value
    // assembled below.
    if (header.bit_count != 8 && header.bit_count != 16 && header.bit_count != 24 && header.bit_count != 32)
        return std::unexpected(fmt::format("unsupported DDS bit count {}", header.bit_count));
    const std::size_t pixel_bytes = header.bit_count / 8;
    auto size = TRY(checked_buffer_size(header.width, header.height, 4));
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (bytes.size() - kDataOffset < pixels * pixel_bytes)
        return std::unexpected(std::string("unexpected end of file"));
    auto masks = header.masks;
    // Without the alpha flag the fourth mask is ignored, and the zero makes channel return its
    // fallback of 255, fully opaque.
    if (!(header.format_flags & kFlagAlphaPixels))
        masks[3] = 0;
    Image image{header.width, header.height, PixelLayout::Rgba8, std::vector<std::uint8_t>(size)};
    const std::uint8_t* in = bytes.data() + kDataOffset;
    for (std::uint64_t i = 0; i < pixels; ++i, in += pixel_bytes) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < pixel_bytes; ++b)
            value |= std::uint32_t(in[b]) << (8 * b);
        std::uint8_t* out = &image.pixels[i * 4];
        out[0] = channel(value, masks[0], 0);
        // Green and blue fall back to the red result when their mask is zero, which turns a
        // single-mask image into grey.
        out[1] = masks[1] ? channel(value, masks[1], 0) : out[0];  // luminance files set only the first mask
        out[2] = masks[2] ? channel(value, masks[2], 0) : out[0];
        out[3] = channel(value, masks[3], 255);
    }
    return image;
}

}  // namespace

// Reads the header alone, so success does not mean the pixel data is complete or its format
// supported.
Result<Dimensions> probe_dds(Bytes bytes) {
    auto header = TRY(dds_header_of(bytes));
    return Dimensions{header.width, header.height};
}

Result<Image> decode_dds(Bytes bytes) {
    auto header = TRY(dds_header_of(bytes));
    // The FourCC flag takes precedence: when it is set the masks are not consulted, and an
    // unlisted code is an error rather than a fall-through to the masked decoder.
    if (header.format_flags & kFlagFourCc) {
        if (header.four_cc == four_cc("DXT1"))
            return decode_blocks(bytes, header, 1);
        if (header.four_cc == four_cc("DXT3"))
            return decode_blocks(bytes, header, 2);
        if (header.four_cc == four_cc("DXT5"))
            return decode_blocks(bytes, header, 3);
        return std::unexpected(std::string("unsupported DDS compression"));
    }
    return decode_masked(bytes, header);
}

}  // namespace commands::image::codec
