// Reads a chat-completions event stream as its body arrives: cuts it into lines, and hands the content of
// each "data: " line's first choice to the caller, keeping the whole text so far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/error.h"
#include "ai/provider.h"
#include "ai/settings.h"

namespace ai::siliconflow {

// The most body bytes kept while waiting for a line feed; a longer line fails the stream.
inline constexpr std::size_t kMaxPendingStreamBytes = std::size_t{1} << 20;

class ChatStreamReader {
  public:
    // `on_chunk` gets each non-empty content; `print_line` reports data lines that cannot be read.
    ChatStreamReader(ChunkCallback on_chunk, LinePrinter print_line);

    // Takes the next piece of the body. The "[DONE]" marker does not end the stream: the lines after it
    // in the same piece wait for the next piece. Fails when the unfinished bytes grow past the limit.
    AiResult<void> feed(std::string_view piece);
    // The pieces handed over so far, joined. Bytes of an unfinished last line never count.
    const std::string& text() const { return text_; }

  private:
    void take_line(std::string_view bytes, bool& done);

    ChunkCallback on_chunk_;
    LinePrinter print_line_;
    std::string pending_;
    std::string text_;
};

}  // namespace ai::siliconflow
