// The SiliconFlow event-stream reader as a pure unit: the same stream cut into pieces in many ways.
#include <gtest/gtest.h>

#include "ai/providers/siliconflow/stream_reader.h"
#include "ai_fixture.h"
#include "fakes/siliconflow/fake_siliconflow.h"

namespace {

using ai::siliconflow::ChatStreamReader;
using fakes::stream_data_line;
using Strings = std::vector<std::string>;

// Cuts one event stream into pieces, feeds them to a ChatStreamReader and compares what came out.
// The first two tests go through read_pieces, which gathers the callback's chunks, the joined text
// and the printed lines into an Outcome; text and lines are read only after the last piece.
// chunkings supplies the cuts for the first test, a table of line forms drives the second. The
// last test drives readers directly, because it needs a feed that fails.
struct Outcome {
    Strings chunks;
    std::string text;
    Strings printed;
};

// The reader's callback writes into outcome by reference, and the printer belongs to printed, so
// both are declared before the reader and outlive it.
Outcome read_pieces(const Strings& pieces) {
    Outcome outcome;
    ai_test::PrintedLines printed;
    ChatStreamReader reader([&](std::string piece) { outcome.chunks.push_back(std::move(piece)); }, printed.printer());
    for (const auto& piece : pieces)
        EXPECT_TRUE(reader.feed(piece));
    outcome.text = reader.text();
    outcome.printed = printed.lines();
    return outcome;
}

// Every way of cutting `body` into two pieces, and byte by byte.
std::vector<Strings> chunkings(const std::string& body) {
    // A body of n bytes gives n + 1 lists when n is at least 1: "abc" gives {abc}, {a, bc}, {ab,
    // c} and {a, b, c}.
    std::vector<Strings> all = {{body}};
    for (std::size_t cut = 1; cut < body.size(); ++cut)
        all.push_back({body.substr(0, cut), body.substr(cut)});
    Strings bytes;
    for (char c : body)
        bytes.emplace_back(1, c);
    all.push_back(bytes);
    return all;
}

TEST(SiliconFlowStreamReader, SameResultWhateverTheChunking) {
    // Only the "A" and "B" lines carry text. Around them stand an empty delta, a comment, an event
    // line, a CRLF ending, a null content and an empty choices list. Some cuts fall between the CR
    // and the LF, or inside the "data: " prefix.
    const std::string body = stream_data_line("A") + "\n" + R"(data: {"choices":[{"delta":{}}]})" + "\n" +
                             ": comment\nevent: message\n" + R"(data: {"choices":[{"delta":{"content":"B"}}]})" +
                             "\r\n" + R"(data: {"choices":[{"delta":{"content":null}}]})" + "\n" +
                             R"(data: {"choices":[]})" + "\n" + "data: [DONE]\n";
    for (const auto& pieces : chunkings(body)) {
        SCOPED_TRACE(pieces.size());
        auto outcome = read_pieces(pieces);
        // Exactly two chunks: an absent or null content must not reach the callback as an empty
        // string.
        EXPECT_EQ(outcome.chunks, (Strings{"A", "B"}));
        EXPECT_EQ(outcome.text, "AB");
        EXPECT_TRUE(outcome.printed.empty());
    }
}

TEST(SiliconFlowStreamReader, LinesTable) {
    struct Case {
        const char* name;
        Strings pieces;
        Strings chunks;
        Strings printed;
    };
    const std::string a = stream_data_line("A");
    const std::string b = stream_data_line("B");
    // The marker stops reading only within the current piece: what follows it stays buffered, and
    // the next feed, even of "", reads on. Columns in the printed errors count from after "data:
    // ", so the object without delta, closing at its 23rd character, reports column 23.
    const Case cases[] = {
        {"a last line without a line feed is never read", {a + b.substr(0, b.size() - 1)}, {"A"}, {}},
        {"lines after the marker wait for the next piece", {a + "data: [DONE]\n" + b}, {"A"}, {}},
        {"and are read when it comes", {a + "data: [DONE]\n" + b, ""}, {"A", "B"}, {}},
        {"data after the marker still counts", {"data: [DONE]\n", a}, {"A"}, {}},
        {"no data line at all", {"event: ping\n\n: keep-alive\n"}, {}, {}},
        {"prefix without the blank", {"data:{\"choices\":[{\"delta\":{\"content\":\"X\"}}]}\n"}, {}, {}},
        {"unreadable lines are printed and skipped",
         {"data: not json\n",
          R"(data: {"choices":[{"index":0}]})"
          "\n",
          b},
         {"B"},
         {"[SiliconFlow] Failed to parse stream chunk: expected ident at line 1 column 2 - not json",
          R"([SiliconFlow] Failed to parse stream chunk: missing field `delta` at line 1 column 23 - {"choices":[{"index":0}]})"}},
        {"invalid UTF-8 becomes U+FFFD",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n"},
         {"\xEF\xBF\xBD"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = read_pieces(c.pieces);
        EXPECT_EQ(outcome.chunks, c.chunks);
        EXPECT_EQ(outcome.printed, c.printed);
    }
}

TEST(SiliconFlowStreamReader, AnUnfinishedLineIsBounded) {
    ChatStreamReader reader(nullptr, [](std::string_view) {});
    // With the limit of 1048576 named in the error, half is 524288 bytes. The first feed leaves
    // 524294 pending; the second makes 1048582, over by the six bytes of "data: ".
    const std::string half(ai::siliconflow::kMaxPendingStreamBytes / 2, 'x');
    ASSERT_TRUE(reader.feed("data: " + half));
    auto over = reader.feed(half);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ai::AiError::provider("Stream line longer than 1048576 bytes"));

    // One piece of three halves and two line feeds is larger than the limit, yet only the last
    // half is still pending after it.
    ChatStreamReader fine(nullptr, [](std::string_view) {});
    EXPECT_TRUE(fine.feed(half + "\n" + half + "\n" + half)) << "only the unfinished part counts";
}

}  // namespace
