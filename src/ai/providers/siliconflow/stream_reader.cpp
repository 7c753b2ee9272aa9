/*
 * Rebuilds lines from body pieces that may break anywhere and turns the data lines into text.
 * Bytes gather in pending_; feed passes complete lines to take_line, which extends text_ and then
 * calls on_chunk_. Only an overfull pending_ fails the stream, while a data line that does not
 * parse is printed and skipped.
 */
#include "ai/providers/siliconflow/stream_reader.h"

#include <fmt/format.h>

#include "ai/providers/siliconflow/chat_records.h"
#include "core/text.h"

namespace ai::siliconflow {

ChatStreamReader::ChatStreamReader(ChunkCallback on_chunk, LinePrinter print_line)
    : on_chunk_(std::move(on_chunk)), print_line_(std::move(print_line)) {}

AiResult<void> ChatStreamReader::feed(std::string_view piece) {
    pending_.append(piece);
    std::size_t start = 0;
    bool done = false;
    while (!done) {
        // A line feed byte never occurs inside a multi-byte UTF-8 character, so a character split
        // between two pieces is whole again before it is decoded.
        std::size_t end = pending_.find('\n', start);
        if (end == std::string::npos)
            break;
        take_line(std::string_view(pending_).substr(start, end + 1 - start), done);
        start = end + 1;
    }
    // Erased only after the loop, because take_line works on views into pending_. With "a\nbc"
    // pending, start ends at 2 and "bc" stays for the next piece.
    pending_.erase(0, start);
    if (pending_.size() > kMaxPendingStreamBytes) {
        return std::unexpected(
            AiError::provider(fmt::format("Stream line longer than {} bytes", kMaxPendingStreamBytes)));
    }
    return {};
}

void ChatStreamReader::take_line(std::string_view bytes, bool& done) {
    const std::string decoded = text::utf8_lossy(bytes);
    const std::string_view line = text::trim(decoded);
    constexpr std::string_view kData = "data: ";
    if (!line.starts_with(kData))
        return;
    const std::string_view rest = line.substr(kData.size());
    if (rest == "[DONE]") {
        done = true;
        return;
    }
    auto chunk = json::from_text<StreamChunk>(rest);
    if (!chunk) {
        print_line_(fmt::format("[SiliconFlow] Failed to parse stream chunk: {} - {}", chunk.error(), rest));
        return;
    }
    if (chunk->choices.empty())
        return;
    const auto& content = chunk->choices.front().delta.content;
    if (!content || content->empty())
        return;
    text_ += *content;
    if (on_chunk_)
        on_chunk_(*content);
}

}  // namespace ai::siliconflow
