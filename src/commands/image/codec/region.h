// Cutting a rectangle out of a decoded image: an exact copy of its pixels in the image's own layout.
#pragma once

#include <cstdint>

#include "commands/image/codec/image.h"

namespace commands::image {

struct Rect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The part of `rect` that lies inside the image; an empty image when nothing does.
Image copy_region(const Image& image, const Rect& rect);

}  // namespace commands::image
