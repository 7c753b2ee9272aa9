// The push-stream reader over chunkings: blocks, fields, UTF-8 split across chunks, and the bound.
#include "relay/push_stream_parser.h"

#include <gtest/gtest.h>

using relay::PushBlock;
using relay::PushStreamParser;

namespace {

// Every block the chunks complete, as "event=data" texts.
std::vector<std::string> run(const std::vector<std::string>& chunks) {
    // One parser serves all chunks, because it has to keep an unfinished line, block or character
    // until the next chunk arrives.
    PushStreamParser parser;
    std::vector<std::string> out;
    for (const auto& chunk : chunks) {
        // Returns just the blocks that this chunk completes, often none. Nothing flushes the
        // parser at the end, so a tail without a block end is lost.
        auto blocks = parser.feed(chunk);
        EXPECT_TRUE(blocks) << blocks.error();
        for (const auto& block : *blocks)
            out.push_back(block.event + "=" + block.data);
    }
    return out;
}

}  // namespace

TEST(PushStreamParser, BlocksAndFields) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> expected;
    };
    // A block ends at two newline bytes in a row, which is why "\r\n\r\n" completes none while
    // "\r\n\n" does. Each end yields a block, even with no fields, and the event name is then
    // "message". Field names are case-sensitive. A character cut by a chunk border waits for its
    // remaining bytes, while a byte that can never be valid becomes U+FFFD.
    const Case cases[] = {
        {"event and data", {"event: update\ndata: 42\n\n"}, {"update=42"}},
        {"later data replaces", {"data: one\ndata: two\n\n"}, {"message=two"}},
        {"no space, carriage return", {"data:x\r\n\n"}, {"message=x"}},
        {"comment only", {": ping\n\n"}, {"message="}},
        {"empty block", {"\n\n"}, {"message="}},
        {"ignored lines", {"id: 7\nretry: 10\nEvent: up\ndata\n\n"}, {"message="}},
        {"unicode blanks trimmed", {"event:\u3000 tick\u00a0\ndata: \t v \n\n"}, {"tick=v"}},
        {"two blocks in one chunk", {"data: a\n\ndata: b\n\n"}, {"message=a", "message=b"}},
        {"unfinished tail dropped", {"data: a\n", "\ndata: b\n"}, {"message=a"}},
        {"block end split over chunks", {"data: a\n", "\n"}, {"message=a"}},
        {"byte by byte", {"d", "a", "t", "a", ":", "z", "\n", "\n"}, {"message=z"}},
        {"character split across chunks", {"data: \xE4\xB8", "\xAD\xE6\x96\x87\n\n"}, {"message=中文"}},
        {"invalid bytes",
         {"data: a\xFF"
          "b\n\n"},
         {"message=a\xEF\xBF\xBD"
          "b"}},
        {"crlf blocks form none", {"data: a\r\n\r\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.chunks), c.expected);
    }
}

TEST(PushStreamParser, TextWithoutABlockEndIsBounded) {
    PushStreamParser parser(16);
    ASSERT_TRUE(parser.feed("data: 0123456\n\n"));  // a finished block does not count
    // These are 6 + 10 = 16 bytes, exactly the limit, and are accepted; the next byte makes 17 and
    // fails. Had the 15 bytes of the finished block counted, this call would already have failed
    // at 31.
    ASSERT_TRUE(parser.feed("data: 0123456789"));
    auto over = parser.feed("x");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "push stream block longer than 16 bytes without an end");
}
