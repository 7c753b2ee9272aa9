// Finds the head of every frame in what an HTTP/2 client sends, piece by piece as it arrives, before
// nghttp2 reads it: nghttp2 drops some frames without telling (DATA or HEADERS on a stream it has closed,
// payloads it ignores), and the server still counts each of them.
#pragma once

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace http::serving {

class Http2FrameHeads {
  public:
    // `before_first`: the bytes that come before the first frame (the client's preface).
    explicit Http2FrameHeads(std::size_t before_first) : skip_(before_first) {}

    // Calls `on_head(const nghttp2_frame_hd&)` for each frame head that `piece`, the stream's next bytes,
    // completes.
    template <class OnHead>
    void scan(std::string_view piece, OnHead&& on_head) {
        while (!piece.empty()) {
            if (skip_ > 0) {
                const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, piece.size()));
                skip_ -= passed;
                piece.remove_prefix(passed);
                continue;
            }
            const auto taken = std::min(kHeadSize - have_, piece.size());
            std::copy_n(piece.data(), taken, head_.data() + have_);
            have_ += taken;
            piece.remove_prefix(taken);
            if (have_ < kHeadSize)
                return;
            have_ = 0;
            nghttp2_frame_hd hd{};
            hd.length = (std::size_t{head_[0]} << 16) | (std::size_t{head_[1]} << 8) | head_[2];
            hd.type = head_[3];
            hd.flags = head_[4];
            hd.stream_id =
                static_cast<std::int32_t>((std::uint32_t{head_[5]} & 0x7f) << 24 | std::uint32_t{head_[6]} << 16 |
                                          std::uint32_t{head_[7]} << 8 | head_[8]);
            skip_ = hd.length;  // its payload
            on_head(hd);
        }
    }

  private:
    static constexpr std::size_t kHeadSize = 9;
    std::uint64_t skip_;
    std::array<std::uint8_t, kHeadSize> head_{};
    std::size_t have_ = 0;
};

}  // namespace http::serving
