#include "relay/push_stream_parser.h"

#include <fmt/format.h>

#include "core/text.h"

namespace relay {
namespace {

// How many bytes at the end of `bytes` start a UTF-8 character that is still missing bytes.
std::size_t unfinished_tail(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back for the lead byte
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

std::string_view strip_field(std::string_view line, std::string_view name) {
    return text::trim(line.substr(name.size()));
}

}  // namespace

PushBlock parse_push_block(std::string_view block) {
    PushBlock parsed;
    while (!block.empty()) {
        std::size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("event:"))
            parsed.event = strip_field(line, "event:");
        else if (line.starts_with("data:"))
            parsed.data = strip_field(line, "data:");
    }
    return parsed;
}

Result<std::vector<PushBlock>> PushStreamParser::feed(std::string_view bytes) {
    undecoded_.append(bytes);
    const std::size_t held = unfinished_tail(undecoded_);
    text_ += text::utf8_lossy(std::string_view(undecoded_).substr(0, undecoded_.size() - held));
    undecoded_.erase(0, undecoded_.size() - held);

    std::vector<PushBlock> blocks;
    std::size_t start = 0;
    // A block end found now may begin with the last line feed of the earlier text.
    std::size_t from = searched_ > 0 ? searched_ - 1 : 0;
    while (true) {
        std::size_t end = text_.find("\n\n", std::max(from, start));
        if (end == std::string::npos)
            break;
        blocks.push_back(parse_push_block(std::string_view(text_).substr(start, end + 2 - start)));
        start = end + 2;
    }
    text_.erase(0, start);
    searched_ = text_.size();
    if (text_.size() + undecoded_.size() > max_pending_)
        return std::unexpected(fmt::format("push stream block longer than {} bytes without an end", max_pending_));
    return blocks;
}

}  // namespace relay
