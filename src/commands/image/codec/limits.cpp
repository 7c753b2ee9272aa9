/*
 * Multiplies an image's sides by its pixel size in 128-bit arithmetic and hands back the byte
 * count only when it is within the limit.
 */
#include "commands/image/codec/limits.h"

#include <fmt/format.h>

namespace commands::image {

Result<std::size_t> checked_buffer_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
    // Each factor fits in 32 bits for real images; a larger one is refused before multiplying.
    if (width > kDecodeMemoryLimit || height > kDecodeMemoryLimit || bytes_per_pixel > 64)
        return std::unexpected(
            fmt::format("Memory limit exceeded: a {}x{} image is above the decoding limit of {} bytes", width, height,
                        kDecodeMemoryLimit));
    // With both sides at 2^29 and 64 bytes per pixel the product is 2^64, which would wrap to 0 in
    // 64 bits and pass the test below.
    const unsigned __int128 total = static_cast<unsigned __int128>(width) * height * bytes_per_pixel;
    if (total > kDecodeMemoryLimit)
        return std::unexpected(
            fmt::format("Memory limit exceeded: a {}x{} image needs {} bytes, above the decoding "
                        "limit of {} bytes",
                        width, height, static_cast<std::uint64_t>(total), kDecodeMemoryLimit));
    return static_cast<std::size_t>(total);
}

}  // namespace commands::image
