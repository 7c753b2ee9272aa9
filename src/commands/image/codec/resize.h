// Downscaling and upscaling of images for previews and sheets: convolution with the triangle (bilinear)
// filter, whose support widens with the reduction so every source pixel counts, on colours
// premultiplied by alpha so transparent pixels do not bleed their colour into the edges.
#pragma once

#include <cstdint>

#include "commands/image/codec/image.h"
#include "core/result.h"

namespace commands::image {

// An 8-bit RGBA image of exactly width × height (a zero side counts as 1). Errors: "Failed to create
// source image for fast resize: {}", "Failed to run fast image resize: {}", "Failed to build RGBA image
// from resized buffer".
Result<Image> fast_resize_rgba(const Image& image, std::uint32_t width, std::uint32_t height);

// The fallback of the preview: the image fitted inside width × height keeping its proportions (each side
// rounded, at least 1), as 8-bit RGBA.
Result<Image> resize_to_fit_rgba(const Image& image, std::uint32_t width, std::uint32_t height);

}  // namespace commands::image
