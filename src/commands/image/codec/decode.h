// Reading images whatever their format: the format is recognised from the content, the size can be
// read from the header alone, and a decode that would need more than 512 MiB is refused before
// allocating. Corrupt or unsupported input gives an error text, never a crash.
#pragma once

#include <cstdint>
#include <span>

#include "commands/image/codec/image.h"
#include "core/result.h"

namespace commands::image {

// Width and height from the header, without decoding pixels. Errors: "The image format could not be
// determined", "The image format Avif is not supported", or the format reader's reason.
Result<Dimensions> probe_dimensions(std::span<const std::uint8_t> bytes);

// The whole image in the layout the file holds. Same errors as the probe, plus damaged data and the
// memory limit ("Memory limit exceeded: ...").
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// The image for a preview of `preview` size: a JPEG is decoded at the smallest DCT scale that keeps both
// sides at least twice the preview's (the resize after it then still averages several source pixels
// into each preview pixel); other formats are decoded whole. Same errors as decode_image.
Result<Image> decode_image_for_preview(std::span<const std::uint8_t> bytes, Dimensions preview);

}  // namespace commands::image
