/*
 * Converts a decoded image of any layout to 8-bit RGBA in one pass over its pixels. The buffer
 * size is checked against the dimensions first, since the loop then walks raw pointers without
 * further checks. Each sample is reduced to 8 bits on its own, and grey is spread over three
 * channels.
 */
#include "commands/image/codec/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "commands/image/codec/limits.h"

namespace commands::image {
namespace {

std::uint8_t sample_at(const std::uint8_t* pixel, std::size_t channel, std::size_t channel_bytes) {
    switch (channel_bytes) {
        case 1:
            return pixel[channel];
        case 2: {
            std::uint16_t value;
            std::memcpy(&value, pixel + 2 * channel, 2);
            // Since 65535 = 255 * 257, dividing by 257 maps the full range exactly, and adding 128
            // rounds: 128 gives 0, 129 gives 1, 65535 gives 255.
            return static_cast<std::uint8_t>((value + 128u) / 257u);
        }
        default: {
            float value;
            std::memcpy(&value, pixel + 4 * channel, 4);
            // The negated test catches NaN, which would otherwise pass through the clamp into
            // lround.
            if (!(value > 0.0f))  // NaN as well
                return 0;
            return static_cast<std::uint8_t>(std::lround(std::min(value, 1.0f) * 255.0f));
        }
    }
}

}  // namespace

Result<Image> to_rgba8(const Image& image) {
    const std::size_t pixel_bytes = bytes_per_pixel(image.layout);
    const std::size_t count = std::size_t{image.width} * image.height;
    if (image.pixels.size() != count * pixel_bytes)
        return std::unexpected(fmt::format("pixel buffer of {} bytes does not match a {}x{} {} image",
                                           image.pixels.size(), image.width, image.height, layout_name(image.layout)));
    if (image.layout == PixelLayout::Rgba8)
        return image;
    Image rgba{image.width, image.height, PixelLayout::Rgba8,
               std::vector<std::uint8_t>(TRY(checked_buffer_size(image.width, image.height, 4)))};
    const std::size_t channels = channel_count(image.layout);
    const std::size_t channel_bytes = bytes_per_channel(image.layout);
    const bool alpha = has_alpha(image.layout);
    const std::uint8_t* in = image.pixels.data();
    std::uint8_t* out = rgba.pixels.data();
    for (std::size_t i = 0; i < count; ++i, in += pixel_bytes, out += 4) {
        // One or two channels mean grey, with or without alpha, so the first sample fills red,
        // green and blue.
        if (channels <= 2) {
            out[0] = out[1] = out[2] = sample_at(in, 0, channel_bytes);
        } else {
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = sample_at(in, c, channel_bytes);
        }
        // Alpha is the last channel of the layout: index 1 for grey with alpha, 3 for four
        // channels.
        out[3] = alpha ? sample_at(in, channels - 1, channel_bytes) : 255;
    }
    return rgba;
}

}  // namespace commands::image
