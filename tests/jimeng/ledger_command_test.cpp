// The ledger command's actions, their keys and patch rules, and their refusals.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "jimeng/ledger_command.h"
#include "jimeng/store.h"
#include "support/manual_clock.h"
#include "tool_fixture.h"

namespace {

using namespace jimeng;
using jimeng_test::ToolRoot;

// Sends ledger actions with JSON payloads through the command and compares the replies as text.
// Each test has its own root directory and a manual clock, so the ledger starts out empty and
// timestamps can be given exactly. The helper `act` folds success and failure into one string, and
// `record_of` takes the record out of a successful reply. Payloads must be valid JSON, since the
// parse result is used directly.
class LedgerCommand : public ::testing::Test {
  protected:
    LedgerCommand() { settings.clock = &clock; }

    // The reply, or the error's JSON text.
    std::string act(std::string_view action, std::string_view payload = "null") {
        auto result = submit_ledger(action, *json::parse(payload), root.paths(), settings);
        return result ? result->dump() : jimeng_error_to_ipc_string(result.error());
    }
    json::Value record_of(const std::string& reply) { return json::parse(reply)->at("record"); }

    ToolRoot root;
    test_support::ManualClock clock;
    JimengSettings settings;
};

TEST_F(LedgerCommand, PrepareMakesANewRecordFromTheTextMembers) {
    // The action is trimmed, including the ideographic space U+3000, and lower-cased. The title
    // keeps its spaces, while the caller's submitId and status are ignored.
    auto made = record_of(act(" Prepare\u3000", R"({"nodeId":"n","title":" t ","submitId":"mine","status":"x"})"));
    const std::string id = made["submitId"];
    // The length of a UUID in its hyphenated text form.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(made.dump(), R"({"createdAt":1704067200,"nodeId":"n","resourceIds":[],"status":"prepared","submitId":")" +
                               id + R"(","title":" t ","updatedAt":1704067200})");
    for (const char* payload : {"null", "5", R"("text")", R"({"nodeId":7})"}) {
        auto bare = record_of(act("prepare", payload));
        // The five members a record has without any input: createdAt, resourceIds, status,
        // submitId and updatedAt.
        EXPECT_EQ(bare.size(), 5u) << payload << " " << bare.dump();
        EXPECT_FALSE(bare.contains("nodeId"));
    }
    // One full record and four bare ones; no prepare replaced an earlier record.
    EXPECT_EQ(ledger_list(root.paths().ledger_path()).size(), 5u);
}

TEST_F(LedgerCommand, KeysAndPatches) {
    const std::string id = record_of(act("prepare"))["submitId"];
    const std::string spaced = R"({"submitId":" )" + id + R"( "})";
    // `get` takes the key as it is and finds nothing, while `update` below trims the same key and
    // finds the record.
    EXPECT_EQ(act("GET", spaced), R"({"record":null})");
    clock.advance(std::chrono::seconds(10));
    // An update without any patch member still moves updatedAt, here by the 10 seconds just added.
    auto touched = record_of(act("update", spaced));
    EXPECT_EQ(touched["updatedAt"], 1704067210);
    EXPECT_EQ(touched["status"], "prepared");

    struct Patch {
        const char* patch;
        const char* field;
        const char* value;  // the field's JSON after the patch
    };
    // The rows build on each other. The ceiling of -3 has to survive the fraction and the null
    // after it, and "done" has to survive the numeric status.
    const Patch patches[] = {
        {R"("approvedCeiling":-3)", "approvedCeiling", "-3"},
        {R"("approvedCeiling":12.5)", "approvedCeiling", "-3"},
        {R"("approvedCeiling":null)", "approvedCeiling", "-3"},
        {R"("lastError":"e")", "lastError", R"("e")"},
        {R"("lastError":null)", "lastError", R"("e")"},
        {R"("resourceIds":["a",1,null,"b"])", "resourceIds", R"(["a","b"])"},
        {R"("status":"done","nodeId":"other")", "nodeId", "null"},
        {R"("status":7)", "status", R"("done")"},
    };
    for (const auto& p : patches) {
        SCOPED_TRACE(p.patch);
        auto patched = record_of(act("update", R"({"submitId":")" + id + R"(",)" + p.patch + "}"));
        // A missing member reads as null, which shows that an update does not take over nodeId.
        EXPECT_EQ(patched.value(p.field, json::Value()).dump(), p.value);
    }
    EXPECT_EQ(act("update", R"({"submitId":"unknown"})"), R"({"record":null})");
    EXPECT_EQ(record_of(act("get", R"({"submitId":")" + id + R"("})"))["status"], "done");
}

TEST_F(LedgerCommand, RemoveListAndRefusals) {
    EXPECT_EQ(act("list"), R"({"items":[]})");
    // Listing a ledger that does not exist must not create its file.
    EXPECT_FALSE(std::filesystem::exists(root.paths().ledger_path()));

    const std::string id = record_of(act("prepare"))["submitId"];
    EXPECT_EQ(json::parse(act("list"))->at("items").size(), 1u);
    const std::string payload = R"({"submitId":")" + id + R"("})";
    EXPECT_EQ(act("remove", payload), R"({"removed":true})");
    EXPECT_EQ(act("remove", payload), R"({"removed":false})");
    // Removing without a key is merely a miss, whereas `update` without a usable key is refused
    // with code -5.
    EXPECT_EQ(act("remove"), R"({"removed":false})");

    const std::string no_id = R"({"kind":"other","code":-5,"message":"update 需要 submitId"})";
    for (const char* payload : {"null", R"({"submitId":"  "})", R"({"submitId":5})"})
        EXPECT_EQ(act("update", payload), no_id) << payload;
    EXPECT_EQ(act("Delete"),
              R"({"kind":"other","code":-5,"message":"未知 action: delete（支持 prepare/get/list/update/remove）"})");
}

}  // namespace
