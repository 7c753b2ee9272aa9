// Image formats recognised by their published signatures in the leading bytes of the content; a name
// or extension never decides the format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace commands::image {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, OpenExr, Qoi, Pnm, Farbfeld };

// Looks at the first 16 bytes at most.
std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes);
std::string_view format_name(ImageFormat format);

}  // namespace commands::image
