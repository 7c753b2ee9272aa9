// The decoders' memory limit: an image whose pixels would need more than 512 MiB is refused from its
// header, before anything is allocated, so that a small file announcing a huge image cannot exhaust
// memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

namespace commands::image {

inline constexpr std::uint64_t kDecodeMemoryLimit = 536870912;

// Bytes of a width × height buffer of `bytes_per_pixel`, or "Memory limit exceeded: ..." when that is
// above the limit (products are computed without overflow).
Result<std::size_t> checked_buffer_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

}  // namespace commands::image
