/*
 * Clamps a rectangle to the image and copies what is left row by row into a new, tightly packed
 * buffer.
 */
#include "commands/image/codec/region.h"

#include <algorithm>
#include <cstring>

namespace commands::image {

Image copy_region(const Image& image, const Rect& rect) {
    Image out;
    out.layout = image.layout;
    const std::uint32_t x = std::min(rect.x, image.width);
    const std::uint32_t y = std::min(rect.y, image.height);
    // Comparing with the room left avoids computing x + width, which could overflow. In an image
    // 100 wide, x = 90 and width = 50 give 10; x = 150 is clamped to 100 and gives 0.
    out.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(rect.width, image.width - x));
    out.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(rect.height, image.height - y));
    const std::size_t pixel = bytes_per_pixel(image.layout);
    const std::size_t source_row = static_cast<std::size_t>(image.width) * pixel;
    const std::size_t row = static_cast<std::size_t>(out.width) * pixel;
    out.pixels.resize(row * out.height);
    for (std::uint32_t r = 0; r < out.height; ++r) {
        std::memcpy(out.pixels.data() + r * row, image.pixels.data() + (y + r) * source_row + x * pixel, row);
    }
    return out;
}

}  // namespace commands::image
