// Bounds-checked reading of the fixed-size fields of our own small format readers: every read past the
// end is an error, never a read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.h"

namespace commands::image {

// A cursor over bytes it does not own: the underlying buffer must outlive the reader. A failed
// read or skip leaves the offset where it was.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t offset = 0) : bytes_(bytes), offset_(offset) {}

    Result<std::uint32_t> u8() { return read<1>(false); }
    Result<std::uint32_t> u16_le() { return read<2>(false); }
    Result<std::uint32_t> u32_le() { return read<4>(false); }
    Result<std::uint32_t> u16_be() { return read<2>(true); }
    Result<std::uint32_t> u32_be() { return read<4>(true); }
    Status skip(std::size_t count) {
        // Comparing with what remains, rather than adding to the offset first, keeps a huge count
        // from wrapping around.
        if (count > remaining())
            return std::unexpected(std::string("unexpected end of file"));
        offset_ += count;
        return {};
    }
    std::size_t offset() const { return offset_; }
    // A start offset beyond the end gives 0 here instead of an underflowed size, so later reads
    // fail cleanly.
    std::size_t remaining() const { return offset_ <= bytes_.size() ? bytes_.size() - offset_ : 0; }

  private:
    template <std::size_t N>
    Result<std::uint32_t> read(bool big_endian) {
        if (remaining() < N)
            return std::unexpected(std::string("unexpected end of file"));
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < N; ++i) {
            // Bytes are taken most significant first in either order: 34 12 read as little-endian
            // picks 0x12, then 0x34, giving 0x1234.
            std::uint32_t byte = bytes_[offset_ + (big_endian ? i : N - 1 - i)];
            value = (value << 8) | byte;
        }
        offset_ += N;
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_;
};

}  // namespace commands::image
