// Radiance HDR (as RGB floats), BMP and PNM through stb_image, in the channel count the file holds.
#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "commands/image/codec/decoders.h"
#include "commands/image/codec/format.h"
#include "commands/image/codec/limits.h"

namespace commands::image::codec {
namespace {

// Signed ints, because stb writes its answers through int pointers. Once info_of has succeeded,
// both sides are positive and channels lies between 1 and 4.
struct Info {
    int width = 0;
    int height = 0;
    int channels = 0;
};

// stb may have no reason to give, and building a std::string from a null pointer is undefined,
// hence the fallback text.
std::string stb_error() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "image decoding failed";
}

Result<Info> info_of(Bytes bytes) {
    // stb takes the length as an int; a longer buffer would be narrowed by the casts here and in
    // decode_stb.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(std::string("file too large"));
    Info info;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &info.width, &info.height, &info.channels))
        return std::unexpected(stb_error());
    // The channel range keeps the index channels - 1 inside the tables of stb_layout_of, and
    // positive sides make the later casts to std::uint32_t exact.
    if (info.width <= 0 || info.height <= 0 || info.channels < 1 || info.channels > 4)
        return std::unexpected(std::string("invalid image header"));
    return info;
}

// Needs channels from 1 to 4. Three channels of 2 bytes read k16[2], which is Rgb16.
PixelLayout stb_layout_of(int channels, std::size_t channel_bytes) {
    static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
    return channel_bytes == 1 ? k8[channels - 1] : k16[channels - 1];
}

struct StbFree {
    void operator()(void* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

Result<Dimensions> probe_stb(Bytes bytes) {
    auto info = TRY(info_of(bytes));
    return Dimensions{static_cast<std::uint32_t>(info.width), static_cast<std::uint32_t>(info.height)};
}

Result<Image> decode_stb(Bytes bytes) {
    auto info = TRY(info_of(bytes));
    const int length = static_cast<int>(bytes.size());
    const bool hdr = guess_format(bytes) == ImageFormat::Hdr;
    // HDR is ruled out first, since it is loaded as floats whatever this query would say.
    const bool wide = !hdr && stbi_is_16_bit_from_memory(bytes.data(), length);
    const PixelLayout layout = hdr ? PixelLayout::Rgb32F : stb_layout_of(info.channels, wide ? 2 : 1);
    const int wanted_channels = static_cast<int>(channel_count(layout));
    // A refused size returns here, before stb decodes any pixels.
    auto size = TRY(checked_buffer_size(info.width, info.height, bytes_per_pixel(layout)));
    int width = 0, height = 0, channels = 0;
    // The last argument makes stb deliver exactly the channels of the chosen layout, so its buffer
    // holds the size computed above. The file's own count lands in channels, which is not used
    // further.
    std::unique_ptr<void, StbFree> pixels(
        hdr    ? static_cast<void*>(stbi_loadf_from_memory(bytes.data(), length, &width, &height, &channels, 3))
        : wide ? static_cast<void*>(
                     stbi_load_16_from_memory(bytes.data(), length, &width, &height, &channels, wanted_channels))
               : static_cast<void*>(
                     stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, wanted_channels)));
    if (!pixels)
        return std::unexpected(stb_error());
    // size was computed from the header's sides, so a decoded image of other sides would make the
    // memcpy read the wrong number of bytes.
    if (width != info.width || height != info.height)
        return std::unexpected(std::string("image size changed while decoding"));
    Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout,
                std::vector<std::uint8_t>(size)};
    std::memcpy(image.pixels.data(), pixels.get(), size);
    return image;
}

}  // namespace commands::image::codec
