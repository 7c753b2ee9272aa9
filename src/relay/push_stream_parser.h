// The relay's push stream read as it arrives: bytes in, complete event blocks out. The body is one
// continuous UTF-8 text (a character split across chunks is decoded whole, invalid bytes become U+FFFD);
// blocks end at the first "\n\n". Within a block only "event:" and "data:" lines count, trimmed of
// Unicode white space; a later data line replaces an earlier one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace relay {

struct PushBlock {
    std::string event = "message";
    std::string data;
};

// Text without a block end beyond this ends the stream: a relay that never ends a block cannot make the
// program hold an ever growing buffer.
inline constexpr std::size_t kMaxPendingPushText = std::size_t{1} << 20;

PushBlock parse_push_block(std::string_view block);

class PushStreamParser {
  public:
    explicit PushStreamParser(std::size_t max_pending_text = kMaxPendingPushText) : max_pending_(max_pending_text) {}

    // The blocks completed by these bytes, in order; an error once the unfinished text passes the bound.
    // What is left unfinished when the body ends is dropped with the parser.
    Result<std::vector<PushBlock>> feed(std::string_view bytes);

  private:
    std::size_t max_pending_;
    std::string undecoded_;     // the first bytes of a character whose rest has not arrived
    std::string text_;          // decoded text not yet part of a complete block
    std::size_t searched_ = 0;  // no block end starts before this offset of text_
};

}  // namespace relay
