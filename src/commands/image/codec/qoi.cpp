// QOI through the reference reader, after the header has been checked against the memory limit.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/image/codec/byte_reader.h"
#include "commands/image/codec/decoders.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

struct QoiHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
};

// Reads from offset 4, past the magic bytes, which are not compared here; in decode_qoi the
// reference reader checks them.
Result<QoiHeader> qoi_header_of(Bytes bytes) {
    ByteReader reader(bytes, 4);
    QoiHeader header;
    header.width = TRY(reader.u32_be());
    header.height = TRY(reader.u32_be());
    header.channels = TRY(reader.u8());
    if (header.width == 0 || header.height == 0 || (header.channels != 3 && header.channels != 4))
        return std::unexpected(std::string("invalid QOI header"));
    return header;
}

// The reference reader allocates its pixels with malloc by default, so they must go back through
// free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

Result<Dimensions> probe_qoi(Bytes bytes) {
    auto header = TRY(qoi_header_of(bytes));
    return Dimensions{header.width, header.height};
}

Result<Image> decode_qoi(Bytes bytes) {
    auto header = TRY(qoi_header_of(bytes));
    // Must come before qoi_decode, which allocates the whole pixel buffer from the header's sides.
    auto size = TRY(checked_buffer_size(header.width, header.height, header.channels));
    // The reader takes the length as an int; a larger size would be narrowed to a wrong value by
    // the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(std::string("file too large"));
    qoi_desc desc{};
    // Asking for the header's own channel count makes the output exactly `size` bytes, for example
    // 10 × 10 × 3 = 300, which the copy below relies on.
    std::unique_ptr<void, FreeDeleter> pixels(
        qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, static_cast<int>(header.channels)));
    if (!pixels)
        return std::unexpected(std::string("invalid QOI data"));
    Image image{header.width, header.height, header.channels == 3 ? PixelLayout::Rgb8 : PixelLayout::Rgba8,
                std::vector<std::uint8_t>(size)};
    std::memcpy(image.pixels.data(), pixels.get(), size);
    return image;
}

}  // namespace commands::image::codec
