// The voice list's paging, merging and cache, and the model catalog's cache.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/catalog_commands.h"
#include "jimeng/store.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::outcome;
using jimeng_test::ToolRoot;

// A rule answering the page at `offset` with the given data.
std::string page_rule(int offset, const std::string& data, std::string extra = "") {
    // The envelope becomes a JSON string value, so that dump() below quotes and escapes it for the
    // rule's stdout.
    json::Value stdout_text = R"({"ok":true,"data":)" + data + "}";
    return R"({"prefix":["voice","list","--count","100","--offset",")" + std::to_string(offset) + R"("],"stdout":)" +
           stdout_text.dump() + extra + "}";
}

// Reads the last argument of each call, which works as long as the voice command line ends with
// the offset.
std::vector<std::string> offsets_asked(const ToolRoot& root) {
    std::vector<std::string> out;
    for (const auto& call : root.calls())
        out.push_back(call["args"].back());
    return out;
}

class Catalogs : public ::testing::Test {
  protected:
    // The settings hold a pointer to the fixture's clock, so the commands and now() read the same
    // time, and it moves only when a test advances it.
    Catalogs() {
        settings.clock = &clock;
        root.install();
    }
    std::int64_t now() const { return unix_now_secs(clock); }

    ToolRoot root;
    test_support::ManualClock clock;
    JimengSettings settings;
};

TEST_F(Catalogs, VoicePagesMerged) {
    // On the first page b has no more, so its nextOffset of 40 is ignored and a's 100 is followed.
    // On the second page a says there is more, but its "150" is a text, and c's 150.5 is neither
    // whole nor backed by hasMore. No usable offset is left and the paging ends after two runs.
    root.script("{\"rules\":[" +
                page_rule(0, R"({"models":{"b":{"hasMore":false,"nextOffset":40,"items":["b1"],"totalCount":5},)"
                             R"("a":{"hasMore":true,"nextOffset":100,"items":["a1"],"totalCount":57}}})") +
                "," +
                page_rule(100, R"({"models":{"a":{"items":["a2"],"hasMore":true,"nextOffset":"150"},)"
                               R"("b":{"items":"none","totalCount":60},"c":{"items":["c1"],"nextOffset":150.5}}})") +
                "]}");
    auto list = voices(root.paths(), settings);
    // Items are joined in page order for each model. a keeps its total of 57, as the second page
    // gives none. b's "none" is not an array and adds nothing, yet its total moves from 5 to 60. c
    // never gets a total and ends with 0.
    const std::string expected = R"({"models":{"a":{"items":["a1","a2"],"totalCount":57},)"
                                 R"("b":{"items":["b1"],"totalCount":60},"c":{"items":["c1"],"totalCount":0}}})";
    EXPECT_EQ(outcome(list), expected);
    EXPECT_EQ(offsets_asked(root), (std::vector<std::string>{"0", "100"}));
    // Cached with the time the call began, and served from there without the tool.
    EXPECT_EQ(catalog_get(root.paths().catalog_path(), "voices", now(), 0)->dump(), expected);
    EXPECT_EQ(outcome(voices(root.paths(), settings)), expected);
    EXPECT_EQ(root.calls().size(), 2u);
}

TEST_F(Catalogs, VoicePagesEndAtTenRuns) {
    std::string rules;
    // Eleven pages are scripted, each pointing to the next, so the reply at offset 10 is there to
    // be fetched if the limit of ten runs slips. The steps of 1 also show that the offset comes
    // from the reply and not from adding the page size of 100.
    for (int offset = 0; offset <= 10; ++offset) {
        rules += (rules.empty() ? "" : ",") +
                 page_rule(offset, R"({"models":{"m":{"items":[)" + std::to_string(offset) +
                                       R"(],"hasMore":true,"nextOffset":)" + std::to_string(offset + 1) + "}}}");
    }
    root.script("{\"rules\":[" + rules + "]}");
    auto list = voices(root.paths(), settings);
    EXPECT_EQ(outcome(list), R"({"models":{"m":{"items":[0,1,2,3,4,5,6,7,8,9],"totalCount":0}}})");
    EXPECT_EQ(root.calls().size(), 10u);
}

TEST_F(Catalogs, AFailedPageCachesNothing) {
    // Offsets 0 and 1 have rules of their own. Offset 2 falls through to the broad voice rule,
    // which fails once and is then used up.
    root.script("{\"rules\":[" + page_rule(0, R"({"models":{"m":{"hasMore":true,"nextOffset":1}}})") + "," +
                page_rule(1, R"({"models":{"m":{"hasMore":true,"nextOffset":2}}})") + "," +
                R"({"prefix":["voice"],"times":1,"exit":3,"stderr":"page broke"}]})");
    EXPECT_EQ(outcome(voices(root.paths(), settings)), R"({"kind":"other","code":3,"message":"page broke"})");
    // Two good pages came before the failure, but a partial list must not be stored, or later
    // calls would serve it as complete.
    EXPECT_FALSE(catalog_get(root.paths().catalog_path(), "voices", now(), kCatalogMaxAgeSecs));
    auto again = voices(root.paths(), settings);
    EXPECT_TRUE(again) << outcome(again);
    // The second call starts over at offset 0 instead of resuming at 2, and this time the third
    // page succeeds.
    EXPECT_EQ(offsets_asked(root), (std::vector<std::string>{"0", "1", "2", "0", "1", "2"}));
}

TEST_F(Catalogs, CacheAgeAndWriteFailure) {
    ToolRoot bare;  // no tool: only the cache can answer
    // 43200 seconds is 12 hours, the oldest age still served. One second more makes the entry
    // stale, and the call goes to the tool, which this root does not have.
    ASSERT_TRUE(catalog_put(bare.paths().catalog_path(), "voices", json::Value{{"models", 1}}, now() - 43200));
    EXPECT_EQ(outcome(voices(bare.paths(), settings)), R"({"models":1})");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(voices(bare.paths(), settings).error().kind(), "cliMissing");

    root.script(R"({"rules":[{"prefix":[],"stdout":"{\"ok\":true,\"data\":null}"}]})");
    // A directory sits where the temporary file would be written, so storing the list must fail.
    std::filesystem::create_directories(temp_path_for(root.paths().catalog_path()));
    test_support::LogCapture log;
    // Data of null gives an empty model list, not an error, and the failed write costs a warning
    // but not the result.
    EXPECT_EQ(outcome(voices(root.paths(), settings)), R"({"models":{}})");
    auto warnings = log.messages(logging::Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("jimeng voices 缓存写入失败（不影响返回）: ")) << warnings[0];
}

TEST_F(Catalogs, ModelCatalog) {
    for (const char* refused : {"images", "text", "", " "})
        EXPECT_EQ(catalog_kind(refused).error().message(), "kind 只支持 image / video / audio") << refused;
    // Blanks are trimmed, the ideographic space included, and the case is folded before the kind
    // is compared.
    EXPECT_EQ(*catalog_kind(" Video\u3000"), "video");

    // The first rule answers once, and any later model run fails with "no models". A second video
    // call that reached the tool would therefore show up as an error.
    root.script(R"({"rules":[{"prefix":["model","list","--type","video"],"times":1,"stdout":"{\"ok\":true}"},)"
                R"({"prefix":["model"],"exit":3,"stderr":"no models"}]})");
    // A success without data gives null, and that null is cached like any other value.
    EXPECT_EQ(outcome(catalog("video", root.paths(), settings)), "null");
    EXPECT_EQ(outcome(catalog("video", root.paths(), settings)), "null");  // from the cache
    EXPECT_EQ(root.calls().size(), 1u);
    const std::string before = test_support::read_file(root.paths().catalog_path());
    // Entries are kept by kind, so the stored video reply does not answer for audio and the tool
    // runs again.
    EXPECT_EQ(outcome(catalog("audio", root.paths(), settings)), R"({"kind":"other","code":3,"message":"no models"})");
    // A failed run must leave the cache file exactly as it was, with the video entry intact.
    EXPECT_EQ(test_support::read_file(root.paths().catalog_path()), before);
    EXPECT_EQ(root.calls()[1]["args"].dump(), R"(["model","list","--type","audio"])");
}

}  // namespace
