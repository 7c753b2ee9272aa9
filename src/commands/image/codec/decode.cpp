/*
 * Turns encoded image bytes into dimensions or pixels without the caller naming a format. Each
 * public function first has reader_for guess the format from the content and pick a set of
 * function pointers, then calls the one it needs on the same bytes. A failed guess or a format
 * without a reader ends the call with an error text before any reader runs. Nothing is kept
 * between calls.
 */
#include "commands/image/codec/decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "commands/image/codec/decoders.h"
#include "commands/image/codec/format.h"

namespace commands::image {
namespace {

// An entry built from two functions leaves decode_at_least null, so callers must test it before
// calling.
struct Reader {
    Result<Dimensions> (*probe)(codec::Bytes);
    Result<Image> (*decode)(codec::Bytes);
    // Formats whose decoder can scale down cheaply while decoding.
    Result<Image> (*decode_at_least)(codec::Bytes, std::optional<Dimensions>) = nullptr;
};

Result<Reader> reader_for(std::span<const std::uint8_t> bytes) {
    auto format = guess_format(bytes);
    if (!format)
        return std::unexpected(std::string("The image format could not be determined"));
    switch (*format) {
        case ImageFormat::Png:
            return Reader{codec::probe_png, codec::decode_png};
        case ImageFormat::Jpeg:
            return Reader{codec::probe_jpeg, codec::decode_jpeg, codec::decode_jpeg_at_least};
        case ImageFormat::Gif:
            return Reader{codec::probe_gif, codec::decode_gif};
        case ImageFormat::WebP:
            return Reader{codec::probe_webp, codec::decode_webp};
        case ImageFormat::Tiff:
            return Reader{codec::probe_tiff, codec::decode_tiff};
        case ImageFormat::OpenExr:
            return Reader{codec::probe_exr, codec::decode_exr};
        case ImageFormat::Hdr:
        case ImageFormat::Bmp:
        case ImageFormat::Pnm:
            return Reader{codec::probe_stb, codec::decode_stb};
        case ImageFormat::Qoi:
            return Reader{codec::probe_qoi, codec::decode_qoi};
        case ImageFormat::Ico:
            return Reader{codec::probe_ico, codec::decode_ico};
        case ImageFormat::Farbfeld:
            return Reader{codec::probe_farbfeld, codec::decode_farbfeld};
        case ImageFormat::Dds:
            return Reader{codec::probe_dds, codec::decode_dds};
        // Avif is recognised but has no reader, so it leaves the switch and gets the error that
        // names the format.
        case ImageFormat::Avif:
            break;
    }
    return std::unexpected(fmt::format("The image format {} is not supported", format_name(*format)));
}

}  // namespace

Result<Dimensions> probe_dimensions(std::span<const std::uint8_t> bytes) {
    auto reader = TRY(reader_for(bytes));
    return reader.probe(bytes);
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    auto reader = TRY(reader_for(bytes));
    return reader.decode(bytes);
}

Result<Image> decode_image_for_preview(std::span<const std::uint8_t> bytes, Dimensions preview) {
    auto reader = TRY(reader_for(bytes));
    // Doubles in 64 bits and caps at UINT32_MAX: a side of 3000000000 gives 4294967295, where
    // 32-bit arithmetic would wrap to 1705032704 and ask for too small an image.
    auto twice = [](std::uint32_t side) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{side} * 2, UINT32_MAX));
    };
    if (reader.decode_at_least)
        return reader.decode_at_least(bytes, Dimensions{twice(preview.width), twice(preview.height)});
    return reader.decode(bytes);
}

}  // namespace commands::image
