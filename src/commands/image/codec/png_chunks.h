// Reading a PNG file's chunks up to its image data, without decoding pixels: enough to find text
// chunks cheaply and to refuse a damaged file (checksums are verified).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace commands::image {

struct PngChunk {
    std::string type;  // four ASCII letters
    std::span<const std::uint8_t> data;
};

// Every chunk from IHDR up to, not including, the first IDAT (or fdAT). Errors: a missing signature,
// a first chunk that is not IHDR, a truncated chunk, a checksum mismatch, no image data.
Result<std::vector<PngChunk>> png_chunks_before_image_data(std::span<const std::uint8_t> file);

// Inflates a zlib stream, refusing output beyond `limit` bytes while it inflates.
Result<std::string> inflate_zlib(std::span<const std::uint8_t> data, std::size_t limit);

}  // namespace commands::image
