// Cutting one rectangle out of an image source: the rectangle the front end drew, or else the largest
// centred cut of an aspect ratio.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/image/codec/region.h"
#include "commands/image/commands.h"
#include "commands/image/payloads.h"

namespace commands::image {

// "16:9" → 16/9. Nothing for "free" (any case), no colon, a part that is not a finite number, or a
// part of 0 or less.
std::optional<double> parse_aspect_ratio(std::string_view text);

// The explicit rectangle when all four values are finite and the sizes positive, held inside the
// image; otherwise the ratio's centred rectangle ("1:1" when none is named), or the whole image.
Rect crop_rectangle(const CropImageSourcePayload& payload, std::uint32_t width, std::uint32_t height);

// Stores the cut as a PNG in the project's images folder; the stored path.
Result<std::string> crop_image_source(const StoreFolders& folders, const CropImageSourcePayload& payload,
                                      const std::optional<std::string>& project_root,
                                      const std::optional<std::string>& project_id,
                                      const ImageCommandSettings& settings = {});

}  // namespace commands::image
