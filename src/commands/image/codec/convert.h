// The one conversion of decoded images: to 8-bit RGBA, the layout previews, sheets and the clipboard use.
#pragma once

#include "commands/image/codec/image.h"
#include "core/result.h"

namespace commands::image {

// 16-bit samples are scaled to 8 bits with rounding, float samples clamped to 0..1 and scaled; a layout
// without alpha becomes opaque. Fails only when the pixel buffer does not match the image's size.
Result<Image> to_rgba8(const Image& image);

}  // namespace commands::image
