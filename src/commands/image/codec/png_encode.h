// PNG is the one format images are written in: previews and sheets as 8-bit RGBA, cut images in the
// layout they were decoded in.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/image/codec/image.h"
#include "core/result.h"

namespace commands::image {

// Encodes 8- and 16-bit grey, grey with alpha, RGB and RGBA; float layouts have no PNG form and are
// refused ("The encoder for Png does not support the pixel layout Rgb32F").
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

}  // namespace commands::image
