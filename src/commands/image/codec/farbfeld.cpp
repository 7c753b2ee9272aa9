// farbfeld: "farbfeld", width and height as big-endian 32-bit numbers, then 16-bit big-endian RGBA.
#include "commands/image/codec/byte_reader.h"
#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {

Result<Dimensions> probe_farbfeld(Bytes bytes) {
    // Starts after the 8 signature bytes, which are not compared here.
    ByteReader reader(bytes, 8);
    auto width = TRY(reader.u32_be());
    auto height = TRY(reader.u32_be());
    return Dimensions{width, height};
}

Result<Image> decode_farbfeld(Bytes bytes) {
    auto size = TRY(probe_farbfeld(bytes));
    auto buffer = TRY(checked_buffer_size(size.width, size.height, 8));
    // The probe has read through byte 15, so the subtraction cannot wrap. Bytes after the pixels
    // are ignored.
    if (bytes.size() - 16 < buffer)
        return std::unexpected(std::string("unexpected end of file"));
    Image image{size.width, size.height, PixelLayout::Rgba16, std::vector<std::uint8_t>(buffer)};
    const std::uint8_t* in = bytes.data() + 16;
    auto* out = reinterpret_cast<std::uint16_t*>(image.pixels.data());
    // Each sample is built high byte first, giving the machine's own order: 0x12 0x34 becomes
    // 0x1234. The size is in bytes, so there are half as many samples.
    for (std::size_t i = 0; i < buffer / 2; ++i)
        out[i] = static_cast<std::uint16_t>(in[2 * i] << 8 | in[2 * i + 1]);
    return image;
}

}  // namespace commands::image::codec
