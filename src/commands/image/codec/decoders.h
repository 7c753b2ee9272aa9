// The per-format readers behind decode.h. Each probe reads the width and height from the header alone;
// each decoder checks the memory limit from the header before it allocates the pixels, and refuses
// damaged data with an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "commands/image/codec/image.h"
#include "core/result.h"

namespace commands::image::codec {

using Bytes = std::span<const std::uint8_t>;

Result<Dimensions> probe_png(Bytes bytes);
Result<Image> decode_png(Bytes bytes);
Result<Dimensions> probe_jpeg(Bytes bytes);
Result<Image> decode_jpeg(Bytes bytes);
// Decoded at the smallest of the decoder's DCT scales (1/8 to 1/1) that keeps both sides at least
// `at_least`; whole when none is given or no smaller scale keeps them.
Result<Image> decode_jpeg_at_least(Bytes bytes, std::optional<Dimensions> at_least);
Result<Dimensions> probe_gif(Bytes bytes);
Result<Image> decode_gif(Bytes bytes);
Result<Dimensions> probe_webp(Bytes bytes);
Result<Image> decode_webp(Bytes bytes);
Result<Dimensions> probe_tiff(Bytes bytes);
Result<Image> decode_tiff(Bytes bytes);
Result<Dimensions> probe_exr(Bytes bytes);
Result<Image> decode_exr(Bytes bytes);
// Radiance HDR, BMP and PNM, through stb_image.
Result<Dimensions> probe_stb(Bytes bytes);
Result<Image> decode_stb(Bytes bytes);
Result<Dimensions> probe_qoi(Bytes bytes);
Result<Image> decode_qoi(Bytes bytes);
Result<Dimensions> probe_ico(Bytes bytes);
Result<Image> decode_ico(Bytes bytes);
Result<Dimensions> probe_farbfeld(Bytes bytes);
Result<Image> decode_farbfeld(Bytes bytes);
Result<Dimensions> probe_dds(Bytes bytes);
Result<Image> decode_dds(Bytes bytes);

}  // namespace commands::image::codec
