// Frame heads found in what an HTTP/2 client sends, however the stream is cut into the pieces it arrives in.
#include "core/http_server/http2_frame_heads.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Head = std::tuple<std::size_t, int, int, std::int32_t>;  // length, type, flags, stream

std::string frame(std::size_t length, std::uint8_t type, std::uint8_t flags, std::uint32_t stream) {
    std::string bytes{static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length),
                      static_cast<char>(type),         static_cast<char>(flags),       static_cast<char>(stream >> 24),
                      static_cast<char>(stream >> 16), static_cast<char>(stream >> 8), static_cast<char>(stream)};
    return bytes + std::string(length, '\x09');  // a payload that looks like the start of a head
}

TEST(Http2FrameHeads, EveryHeadIsFoundHoweverTheStreamIsCut) {
    const std::string stream = std::string(NGHTTP2_CLIENT_MAGIC) + frame(6, NGHTTP2_SETTINGS, 0, 0) +
                               frame(0, NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 1) +
                               frame(70'000, NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, 0xffffffff) +
                               frame(1, 0xfa, 0x80, 3);
    const std::vector<Head> expected = {
        {6, NGHTTP2_SETTINGS, 0, 0},
        {0, NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 1},
        {70'000, NGHTTP2_HEADERS, NGHTTP2_FLAG_END_HEADERS, 0x7fffffff},  // the reserved bit is not the id's
        {1, 0xfa, 0x80, 3},
    };
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{5}, std::size_t{16'384}}) {
        SCOPED_TRACE(piece);
        http::serving::Http2FrameHeads heads(NGHTTP2_CLIENT_MAGIC_LEN);
        std::vector<Head> found;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            heads.scan(std::string_view(stream).substr(at, piece), [&](const nghttp2_frame_hd& hd) {
                found.emplace_back(hd.length, hd.type, hd.flags, hd.stream_id);
            });
        }
        EXPECT_EQ(found, expected);
    }
}

}  // namespace
