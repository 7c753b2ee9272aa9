// A decoded image as the decoders give it: the pixel layout of the file (grey, grey with alpha, RGB or
// RGBA; 8 or 16 bits or a 32-bit float per channel), rows stored one after another from the top with no
// padding, 16-bit and float samples in the machine's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace commands::image {

enum class PixelLayout { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

std::size_t channel_count(PixelLayout layout);
std::size_t bytes_per_channel(PixelLayout layout);
inline std::size_t bytes_per_pixel(PixelLayout layout) {
    return channel_count(layout) * bytes_per_channel(layout);
}
bool has_alpha(PixelLayout layout);
// "Rgba8", "L16", "Rgb32F" ...: the layout as error texts name it.
std::string_view layout_name(PixelLayout layout);

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgba8;
    std::vector<std::uint8_t> pixels;  // width * height * bytes_per_pixel(layout)
};

struct Dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace commands::image
