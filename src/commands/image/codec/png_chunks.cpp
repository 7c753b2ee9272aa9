/*
 * Walks the chunk list of a PNG held in memory and inflates zlib data up to a caller's limit. The
 * walk starts behind the signature and moves by each chunk's own length, checking bounds and then
 * the checksum before a chunk is kept. It stops at the first image data chunk. The two functions
 * share no state; a caller can pass the compressed part of a chunk found by the first to the
 * second.
 */
#include "commands/image/codec/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

namespace commands::image {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// A chunk's length field may not exceed 2^31 - 1.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

std::uint32_t big_endian(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool is_chunk_type(const std::uint8_t* p) {
    return std::all_of(p, p + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

Result<std::vector<PngChunk>> png_chunks_before_image_data(std::span<const std::uint8_t> file) {
    if (file.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), file.begin()))
        return std::unexpected(std::string("Invalid PNG signature."));
    std::vector<PngChunk> chunks;
    std::size_t at = kSignature.size();
    while (true) {
        // `at` never passes the end of the file, since the bounds check below covers the whole
        // chunk before `at` moves, so this unsigned subtraction cannot wrap.
        if (file.size() - at < 8)
            return std::unexpected(std::string("Unexpected end of data before image data"));
        const std::uint32_t length = big_endian(&file[at]);
        const std::uint8_t* type_bytes = &file[at + 4];
        if (!is_chunk_type(type_bytes))
            return std::unexpected(fmt::format("Invalid chunk type at offset {}", at + 4));
        std::string type(reinterpret_cast<const char*>(type_bytes), 4);
        if (length > kMaxChunkLength)
            return std::unexpected(fmt::format("Chunk {} is too long ({} bytes)", type, length));
        if (chunks.empty() && type != "IHDR")
            return std::unexpected(fmt::format("ChunkType is {}, expected IHDR", type));
        // Returns before the bounds and checksum tests, so the image data chunk itself may be cut
        // short or damaged without an error here.
        if (type == "IDAT" || type == "fdAT") {
            if (chunks.empty())
                return std::unexpected(std::string("IHDR chunk missing"));
            return chunks;
        }
        // The sum is taken in 64 bits because `length` comes from the file; the extra 4 bytes are
        // the checksum behind the data.
        if (file.size() - at - 8 < std::uint64_t(length) + 4)
            return std::unexpected(fmt::format("Unexpected end of data in chunk {}", type));
        const std::uint8_t* data = &file[at + 8];
        const std::uint32_t stored = big_endian(data + length);
        // The checksum covers the type and the data but not the length field, hence the start at
        // the type and the 4 added bytes.
        const std::uint32_t computed = static_cast<std::uint32_t>(crc32(0, type_bytes, length + 4));
        if (stored != computed)
            return std::unexpected(
                fmt::format("CRC error: expected 0x{:x} have 0x{:x} while decoding {} chunk.", stored, computed, type));
        if (type == "IEND")
            return std::unexpected(std::string("Image data missing before IEND"));
        // The span points into `file`, so the caller must keep those bytes alive for as long as it
        // uses the chunks.
        chunks.push_back({std::move(type), std::span(data, length)});
        // 12 is the length, type and checksum fields of 4 bytes each: an IHDR with 13 data bytes
        // moves `at` from 8 to 33.
        at += 12 + std::size_t(length);
    }
}

Result<std::string> inflate_zlib(std::span<const std::uint8_t> data, std::size_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::unexpected(std::string("cannot start the inflater"));
    // Releases the inflater's memory on each return below, errors included.
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, inflateEnd);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 65536> buffer;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = buffer.size();
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - stream.avail_out;
        // Tested before appending, so `out` never grows past `limit`; at most one 64 KiB buffer is
        // inflated in excess.
        if (out.size() + produced > limit)
            return std::unexpected(fmt::format("inflated text exceeds the limit of {} bytes", limit));
        out.append(buffer.data(), produced);
        if (status == Z_STREAM_END)
            return out;
        // No progress and no input left means the stream was cut off before its end marker;
        // without this case it would be reported as corrupt. Empty input ends here too.
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            return std::unexpected(std::string("unexpected end of the compressed stream"));
        if (status != Z_OK)
            return std::unexpected(
                fmt::format("corrupt deflate stream: {}", stream.msg ? stream.msg : "unknown error"));
    }
}

}  // namespace commands::image
